// The profile file reader over hostile text: parse, look every section's keys up, and the
// writer's round trip (text() parses back to the same text and values), also after a
// value is set.
#include "fuzzer.h"
#include "inifile.h"

VLT_FUZZ_TARGET(profile_file) {
  std::string_view parts[2];
  vlt::fuzz::splitParts(vlt::fuzz::text(data, size), parts);
  vlt::IniFile ini = vlt::IniFile::parse(parts[0]);
  const std::string text = ini.text();
  const vlt::IniFile again = vlt::IniFile::parse(text);
  VLT_FUZZ_CHECK(again.text() == text);
  const auto sections = ini.sections();
  VLT_FUZZ_CHECK(again.sections() == sections);
  for (const std::string& s : sections) {
    for (const char* key : {"Database", "Server", "Password", "User"})
      VLT_FUZZ_CHECK(again.value(s, key) == ini.value(s, key));
  }
  // The second part: section, key and value to set (split at "\n" would change them,
  // so they are split at tabs).
  const std::string_view edit = parts[1];
  const size_t t1 = edit.find('\t'),
               t2 = t1 == std::string_view::npos ? t1 : edit.find('\t', t1 + 1);
  if (t2 != std::string_view::npos) {
    const std::string_view section = edit.substr(0, t1), key = edit.substr(t1 + 1, t2 - t1 - 1),
                           value = edit.substr(t2 + 1);
    ini.setValue(section, key, value);
    const vlt::IniFile edited = vlt::IniFile::parse(ini.text());
    VLT_FUZZ_CHECK(edited.text() == ini.text());
  }
  return 0;
}

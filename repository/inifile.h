// The machine's configuration files in the usual sections-and-keys form, above all the
// profile file vlt.ini that names the workflow database. Reading never fails: a missing
// file, section or key reads as the empty text. Writing (the administrator's) keeps every
// other line and replaces the file atomically with mode 0600, since it holds passwords.
// An IniFile is a plain value; use one object from one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vltstatus.h"

namespace vlt {

// The configuration directory: $VLT_CONFIG_DIR when set and not empty, else the
// build's default, /etc/veltara.
std::string configDirectory();

// configDirectory() + "/vlt.ini".
std::string profileFilePath();

// Why the section `profile` cannot be read from the profile file, "" when it can: the
// text names the file and the section (missing file, unreadable file, no such section)
// and says that VLT_CONFIG_DIR chooses another directory.
std::string profileProblem(std::string_view profile);

// Lines "[section]" open a section; lines "key=value" inside it hold values. Section
// and key names match without regard to letter case; names and values are read with
// surrounding blanks removed; lines starting with ";" or "#" are comments. When a
// section or key occurs twice, the first one counts.
class IniFile {
 public:
  IniFile() = default;

  // Reads `path`; a file that is missing or cannot be read gives an empty IniFile.
  static IniFile load(const std::string& path);
  // Parses text (lines end with LF or CR LF).
  static IniFile parse(std::string_view text);

  bool empty() const { return lines_.empty(); }

  // The value of key in section; "" when either is missing.
  std::string value(std::string_view section, std::string_view key) const;

  // Section names in file order, each name once (the first spelling).
  std::vector<std::string> sections() const;

  // Sets key in section, replacing its first occurrence, else adding it at the end of
  // the section, else adding the section at the end of the file. Line breaks in the
  // arguments would start new lines in the file, so they are replaced by blanks.
  void setValue(std::string_view section, std::string_view key, std::string_view value);

  // The file's text: every line kept as read, each ended by LF.
  std::string text() const;

  // Writes text() to a temporary file in the target's directory with mode 0600 (0640
  // when that directory is set-group-ID, so its group can read), syncs it and renames
  // it over `path`. On failure `path` is left as it was.
  Status save(const std::string& path) const;

 private:
  struct Range {
    size_t header = 0;  // index of the "[section]" line
    size_t end = 0;     // one past the section's last line
  };
  bool findSection(std::string_view section, Range* range) const;

  std::vector<std::string> lines_;
};

}  // namespace vlt

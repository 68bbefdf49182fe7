#include "inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "vltbuild.h"

namespace vlt {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The name of a "[name]" line, or false when the line is not a section header.
bool sectionName(std::string_view line, std::string_view* name) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return false;
  const auto close = line.find(']');
  if (close == std::string_view::npos) return false;
  *name = trim(line.substr(1, close - 1));
  return true;
}

// Key and value of a "key=value" line, or false for comments and other lines.
bool keyValue(std::string_view line, std::string_view* key, std::string_view* value) {
  const auto t = trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return false;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = trim(line.substr(0, eq));
  *value = trim(line.substr(eq + 1));
  return true;
}

std::string oneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

Status writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::Error(std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  return Status::Ok();
}

}  // namespace

std::string configDirectory() {
  const char* dir = std::getenv("VLT_CONFIG_DIR");
  return dir && *dir ? std::string(dir) : std::string(VLT_DEFAULT_CONFIG_DIR);
}

std::string profileFilePath() { return configDirectory() + "/vlt.ini"; }

std::string profileProblem(std::string_view profile) {
  const std::string path = profileFilePath();
  const std::string hint = " (set VLT_CONFIG_DIR to the directory that holds vlt.ini)";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
      return "the profile file " + path + " does not exist" + hint;
    return "the profile file " + path + " cannot be read: " + std::strerror(error) + hint;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const IniFile file = IniFile::parse(text.str());
  for (const auto& name : file.sections())
    if (equalsNoCase(name, trim(profile))) return {};
  return "the profile file " + path + " has no section [" + std::string(profile) + "]" + hint;
}

IniFile IniFile::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return IniFile();
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

IniFile IniFile::parse(std::string_view text) {
  IniFile file;
  // Editors on other systems may start the file with a UTF-8 byte-order mark. All are
  // dropped: one left in the first line would vanish on the next read of text().
  while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Every CR before the LF belongs to the line end ("\r\r\n" from a file converted
    // twice): a line that kept one would be written back as "...\r\n" and read as
    // another line, and a section header would no longer be one.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    file.lines_.emplace_back(line);
    start = end + 1;
  }
  return file;
}

bool IniFile::findSection(std::string_view section, Range* range) const {
  std::string_view name;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!sectionName(lines_[i], &name) || !equalsNoCase(name, trim(section))) continue;
    range->header = i;
    range->end = i + 1;
    while (range->end < lines_.size() && !sectionName(lines_[range->end], &name)) ++range->end;
    return true;
  }
  return false;
}

std::string IniFile::value(std::string_view section, std::string_view key) const {
  Range range;
  if (!findSection(section, &range)) return {};
  std::string_view k, v;
  for (size_t i = range.header + 1; i < range.end; ++i)
    if (keyValue(lines_[i], &k, &v) && equalsNoCase(k, trim(key))) return std::string(v);
  return {};
}

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> names;
  std::string_view name;
  for (const auto& line : lines_) {
    if (!sectionName(line, &name)) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || equalsNoCase(n, name);
    if (!seen) names.emplace_back(name);
  }
  return names;
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
  const std::string line = oneLine(trim(key)) + "=" + oneLine(value);
  Range range;
  if (!findSection(section, &range)) {
    if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.emplace_back();
    std::string header(1, '[');  // appended, not "[" + temporary: GCC 12 -Wrestrict
    header += oneLine(trim(section));
    header += ']';
    lines_.push_back(std::move(header));
    lines_.push_back(line);
    return;
  }
  std::string_view k, v;
  size_t insertAt = range.header + 1;
  for (size_t i = range.header + 1; i < range.end; ++i) {
    if (keyValue(lines_[i], &k, &v) && equalsNoCase(k, trim(key))) {
      lines_[i] = line;
      return;
    }
    if (!trim(lines_[i]).empty()) insertAt = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
}

std::string IniFile::text() const {
  std::string out;
  for (const auto& line : lines_) out += line + "\n";
  return out;
}

Status IniFile::save(const std::string& path) const {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // creates the file with mode 0600
  if (fd < 0) return Status::Error("Cannot create " + temp + ": " + std::strerror(errno));
  Status status = writeAll(fd, text());
  // A directory whose group is shared (set-group-ID, as the packages make the profile
  // directory) lets that group read the file, so the agent's service account can.
  struct stat dir {};
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const mode_t mode = ::stat(parent.c_str(), &dir) == 0 && (dir.st_mode & S_ISGID) ? 0640 : 0600;
  if (status.ok() && ::fchmod(fd, mode) != 0) status = Status::Error(std::strerror(errno));
  if (status.ok() && ::fsync(fd) != 0) status = Status::Error(std::strerror(errno));
  if (::close(fd) != 0 && status.ok()) status = Status::Error(std::strerror(errno));
  if (status.ok() && ::rename(temp.c_str(), path.c_str()) != 0)
    status = Status::Error(std::strerror(errno));
  if (!status.ok()) {
    ::unlink(temp.c_str());
    return Status::Error("Cannot write " + path + ": " + status.message());
  }
  return status;
}

}  // namespace vlt

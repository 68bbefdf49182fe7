/*
 * Reads what the mail servers delivered by looking straight at the maildir files under
 * mailServer().boxes/<user>/Maildir. messageFiles lists the regular files in new and cur, ordered
 * by modification time. clearMailbox and mailboxMessages both work from that list: the first
 * deletes the files, the second polls the list until enough files appear and then reads each one
 * whole. The header and body helpers then work on one message's text, taking every line before the
 * first empty one as header, with CRLF or LF endings.
 */
#include "mailbox.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testenv.h"

namespace vlt::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> messageFiles(const std::string& user) {
  // Pairs sort by time first and then by path, so files written in the same clock tick still come
  // out in a fixed order.
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  const fs::path box = fs::path(mailServer().boxes) / user / "Maildir";
  // With the error code, a missing mailbox or missing new or cur directory gives an empty
  // iteration instead of an exception.
  std::error_code ec;
  for (const char* sub : {"new", "cur"}) {
    for (const auto& e : fs::directory_iterator(box / sub, ec)) {
      if (e.is_regular_file(ec)) files.emplace_back(e.last_write_time(ec), e.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<fs::path> out;
  for (auto& f : files) out.push_back(f.second);
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

void clearMailbox(const std::string& user) {
  std::error_code ec;
  for (const fs::path& p : messageFiles(user)) fs::remove(p, ec);
  // Dovecot's own lists of the mailbox go too: it rebuilds them from the files, where
  // it might otherwise still count a message removed behind its back.
  const fs::path box = fs::path(mailServer().boxes) / user / "Maildir";
  for (const auto& e : fs::directory_iterator(box, ec)) {
    // rfind at position 0 is a prefix test: it matches only names that start with "dovecot".
    if (e.path().filename().string().rfind("dovecot", 0) == 0) fs::remove(e.path(), ec);
  }
}

std::vector<std::string> mailboxMessages(const std::string& user, size_t count) {
  // With count 0 it polls for about one second, otherwise for about 30 seconds; the loop ends
  // early once max(count, 1) files exist, so count 0 also returns as soon as one message arrives.
  const int rounds = count == 0 ? 20 : 600;  // 50 ms each
  for (int i = 0; i < rounds && messageFiles(user).size() < std::max<size_t>(count, 1); ++i) {
    usleep(50000);
  }
  std::vector<std::string> out;
  // The list is taken again after the wait, so more than count messages come back if more arrived
  // meanwhile.
  for (const fs::path& p : messageFiles(user)) out.push_back(slurp(p));
  return out;
}

std::vector<std::string> headerNames(const std::string& message) {
  std::vector<std::string> names;
  std::istringstream in(message);
  for (std::string line; std::getline(in, line);) {
    // getline leaves the CR of CRLF lines in place; dropping it lets the empty separator line be
    // detected in both line-ending styles.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    // Continuation lines of a folded header belong to the name before them.
    if (line[0] == ' ' || line[0] == '\t') continue;
    // A line with no colon gives the whole line as its name, because substr up to npos takes
    // everything.
    names.push_back(line.substr(0, line.find(':')));
  }
  return names;
}

std::string headerOf(const std::string& message, const std::string& name) {
  std::istringstream in(message);
  std::string value;
  bool inHeader = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {
      // Unfolding keeps the continuation's leading blanks: "Subject: a" followed by "\t b" gives
      // "a\t b".
      if (inHeader) value += line;
      continue;
    }
    // The first line that is not a continuation ends the matched header, so only the first header
    // of that name is returned.
    if (inHeader) return value;
    const size_t colon = line.find(':');
    if (colon != std::string::npos &&
        strcasecmp(line.substr(0, colon).c_str(), name.c_str()) == 0) {
      inHeader = true;
      value = line.substr(colon + 1);
      // Only spaces after the colon are trimmed; a leading tab stays in the value.
      const size_t start = value.find_first_not_of(' ');
      value = start == std::string::npos ? "" : value.substr(start);
    }
  }
  return inHeader ? value : "";
}

std::string bodyOf(const std::string& message) {
  // A CRLF blank line is looked for first; for a pure-LF message it is not found and the LF search
  // below applies.
  size_t pos = message.find("\r\n\r\n");
  if (pos != std::string::npos) return message.substr(pos + 4);
  pos = message.find("\n\n");
  // A message with no empty line has an empty body.
  return pos == std::string::npos ? "" : message.substr(pos + 2);
}

}  // namespace vlt::test

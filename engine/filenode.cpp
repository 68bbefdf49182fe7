/*
 * Writes one CR LF-ended line to a file and turns each failure into the system's error text.
 */
#include "filenode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vlt::engine {
namespace {

// Closes the file on every early return, so a failed write does not leak the handle.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string writeFileNode(const std::string& path, const std::string& contents, bool create) {
  if (path.empty()) return std::strerror(ENOENT);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), create ? "wb" : "ab"));
  if (!file) return std::strerror(errno);
  const std::string text = contents + "\r\n";
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
      std::fflush(file.get()) != 0) {
    return std::strerror(errno);
  }
  // Released so that fclose runs only once and its error, which the deleter would drop, is
  // reported.
  std::FILE* raw = file.release();
  if (std::fclose(raw) != 0) return std::strerror(errno);
  return {};
}

}  // namespace vlt::engine

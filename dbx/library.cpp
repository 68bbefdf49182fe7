/*
 * Loads a driver library and looks up its entry function. load maps a ".dll" name and prefers a
 * copy beside the running program, then opens it with dlopen; resolve needs that handle, so it
 * must follow a successful load. Each failing step goes through fail, which stores the text and
 * sets state Failed; unload keeps Failed so the text still describes the last failure.
 */
#include "library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "sqlparams.h"

namespace dbx {

std::string mapLibraryName(std::string_view name) {
  constexpr std::string_view kDll = ".dll";
  // Used only after the length check below has passed; "Pg.DLL" gives stem 2, matches ".DLL" and
  // becomes "libPg.so".
  const size_t stem = name.size() - kDll.size();
  if (name.size() > kDll.size() && equalsIgnoringCase(name.substr(stem), kDll))
    return "lib" + std::string(name.substr(0, stem)) + ".so";
  return std::string(name);
}

std::string programDirectory() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no NUL and cuts a long path silently, so a result that fills the whole buffer
  // counts as unreadable.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  std::string path(buffer.data(), static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool DriverLibrary::fail(std::string text) {
  error_ = std::move(text);
  state_ = State::Failed;
  return false;
}

bool DriverLibrary::load(std::string_view name) {
  unload();
  error_.clear();
  if (name.empty()) return fail("No driver library name given");
  std::string file = mapLibraryName(name);
  path_ = file;
  if (file.find('/') == std::string::npos) {
    // The program's own directory wins over the library path, so a build or an
    // installation always uses the driver that was shipped beside the program.
    const std::string dir = programDirectory();
    std::string local = dir + "/" + file;
    struct stat st {};
    if (!dir.empty() && stat(local.c_str(), &st) == 0) path_ = local;
  }
  // Clears any older dlerror text, so the text read after a failed dlopen belongs to this call.
  dlerror();
  // RTLD_NOW binds every symbol now, so a missing dependency fails here instead of at a later call
  // into the driver.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle_) {
    const char* why = dlerror();
    return fail("Unable to load the driver library " + file + " (" + std::string(name) +
                "): " + (why ? why : "unknown reason"));
  }
  state_ = State::Loaded;
  return true;
}

bool DriverLibrary::resolve(std::string_view entryName) {
  if (!handle_) return fail("Driver library is not loaded");
  entry_ = reinterpret_cast<GetSQLDriverFunc>(symbol(std::string(entryName)));
  if (!entry_)
    return fail("Unable to find the entry function " + std::string(entryName) + " in " + path_);
  state_ = State::Resolved;
  return true;
}

void* DriverLibrary::symbol(const std::string& name) const {
  return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}

void DriverLibrary::unload() noexcept {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  entry_ = nullptr;
  if (state_ != State::Failed) state_ = State::NotLoaded;
}

}  // namespace dbx

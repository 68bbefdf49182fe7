// DriverLibrary: loads a driver library with dlopen and resolves its entry function,
// as a small state machine that keeps an error text for the step that failed.
// Used by dbx::Connection; one thread at a time per object.
#pragma once

#include <string>
#include <string_view>

#include "sqlintf.h"

namespace dbx {

// "X.dll" (any case of ".dll") becomes "libX.so"; every other name is kept as it is.
std::string mapLibraryName(std::string_view name);

// Directory of the running program (from /proc/self/exe), without a trailing "/";
// empty if it cannot be read.
std::string programDirectory();

class DriverLibrary {
 public:
  enum class State { NotLoaded, Loaded, Resolved, Failed };

  DriverLibrary() = default;
  ~DriverLibrary() { unload(); }
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  // Maps name, then opens it from the program's directory if the file is there, else
  // through the normal library search (a name with a "/" is opened as given). Libraries
  // stay mapped after unload (RTLD_NODELETE): a driver may keep process-wide state,
  // such as an embedded server, that must outlive one connection.
  // False, with errorString() set and state Failed, when it cannot be opened.
  bool load(std::string_view name);
  // Resolves the entry function; false (state Failed) when the symbol is missing.
  bool resolve(std::string_view entryName);
  // Any exported symbol of the loaded library, or nullptr.
  void* symbol(const std::string& name) const;
  // Drops the handle (dlclose); state NotLoaded, or Failed with its text kept.
  // Safe to repeat.
  void unload() noexcept;

  State state() const { return state_; }
  const std::string& errorString() const { return error_; }
  // The file that was opened (as given to dlopen).
  const std::string& path() const { return path_; }
  GetSQLDriverFunc entry() const { return entry_; }

 private:
  bool fail(std::string text);

  State state_ = State::NotLoaded;
  void* handle_ = nullptr;
  GetSQLDriverFunc entry_ = nullptr;
  std::string error_;
  std::string path_;
};

}  // namespace dbx

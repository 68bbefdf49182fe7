#include "uLibMysql.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace kestrix::lib {
namespace {

// One dlopen reference, closed on destruction unless released.
class TLibraryHandle {
 public:
  TLibraryHandle() : handle_(nullptr) {}
  explicit TLibraryHandle(void* handle) : handle_(handle) {}
  ~TLibraryHandle() {
    if (handle_) dlclose(handle_);
  }
  TLibraryHandle(TLibraryHandle&& other) noexcept : handle_(other.release()) {}
  TLibraryHandle& operator=(TLibraryHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  void* get() const { return handle_; }
  void* release() {
    void* h = handle_;
    handle_ = nullptr;
    return h;
  }

 private:
  void* handle_;
};

std::string loaderError() {
  const char* e = dlerror();
  return e ? e : "unknown error of the dynamic loader";
}

template <class F>
bool resolve(void* handle, const char* name, F& slot, std::string& error) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (!symbol) {
    error = loaderError();
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

bool resolveCommon(void* h, TMysqlApi& a, std::string& e) {
  return resolve(h, "mysql_fetch_lengths", a.fetchLengths, e) &&
         resolve(h, "mysql_free_result", a.freeResult, e) &&
         resolve(h, "mysql_fetch_field_direct", a.fetchFieldDirect, e) &&
         resolve(h, "mysql_eof", a.eof, e) && resolve(h, "mysql_store_result", a.storeResult, e) &&
         resolve(h, "mysql_field_count", a.fieldCount, e) &&
         resolve(h, "mysql_errno", a.errNo, e) && resolve(h, "mysql_error", a.error, e) &&
         resolve(h, "mysql_affected_rows", a.affectedRows, e) &&
         resolve(h, "mysql_real_connect", a.realConnect, e) &&
         resolve(h, "mysql_init", a.init, e) && resolve(h, "mysql_close", a.close, e) &&
         resolve(h, "mysql_get_server_info", a.serverInfo, e) &&
         resolve(h, "mysql_fetch_row", a.fetchRow, e) && resolve(h, "mysql_query", a.query, e) &&
         resolve(h, "mysql_num_fields", a.numFields, e) &&
         resolve(h, "mysql_num_rows", a.numRows, e) && resolve(h, "mysql_data_seek", a.dataSeek, e);
}

// The listed order; the first missing entry point ends the walk. Ours at the end:
// mysql_data_seek lets a result go back to its first row after rows were read, and the
// embedded server needs every thread that calls it introduced (mysql_thread_init).
bool resolveTable(void* h, bool embedded, TMysqlApi& a, std::string& e) {
  if (!embedded) return resolveCommon(h, a, e);
  return resolve(h, "mysql_server_init", a.serverInit, e) &&
         resolve(h, "mysql_server_end", a.serverEnd, e) && resolveCommon(h, a, e) &&
         resolve(h, "mysql_thread_init", a.threadInit, e) &&
         resolve(h, "mysql_thread_end", a.threadEnd, e);
}

// Loads name with its table; on any failure nothing of it stays loaded. RTLD_LOCAL keeps
// the library's mysql_* out of the global scope (the other variant's library may be
// loaded too); RTLD_DEEPBIND would be tidier but the address sanitizer refuses it.
TLibraryHandle loadLibrary(const std::string& name, bool embedded, TMysqlApi& api,
                           std::string& error) {
  dlerror();
  TLibraryHandle library(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library.get()) {
    error = loaderError();
    return {};
  }
  TMysqlApi table;
  if (!resolveTable(library.get(), embedded, table, error)) return {};
  table.is41 = dlsym(library.get(), "mysql_prepare") || dlsym(library.get(), "mysql_stmt_prepare");
  api = table;
  return library;
}

std::string nameFrom(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  return v && *v ? v : fallback;
}

// Process-wide state of the embedded server. Its destruction closes nothing: at exit a
// server still running must not have its library closed under its threads.
struct TEmbeddedState {
  std::mutex mutex;  // serialises load, start and shutdown
  std::atomic<int32_t> sessions{0};
  void* handle = nullptr;
  TMysqlApi api;
  bool loaded = false;
  bool running = false;
  bool ended = false;  // mysql_server_end was called: the library cannot start again
  // The arguments of the last start. The server keeps pointers into them while it runs,
  // which may be until the process has ended: they are freed only with the server.
  struct TArguments {
    std::vector<std::string> args;
    std::vector<char*> argv;
  };
  TArguments* arguments = nullptr;
};

TEmbeddedState& embedded() {
  static TEmbeddedState state;
  return state;
}

constexpr const char* kInitFailed =
    "Failed to initalize the server. Please make sure at least the basedir is properly set.";
constexpr const char* kRestartRefused =
    "Failed to initalize the server. The embedded server of this process was shut down by "
    "UnloadMysqlLibrary and cannot be started again in the same process.";

TEmbeddedState::TArguments& setServerArguments(TEmbeddedState& s,
                                               const std::vector<std::string>& args) {
  if (!s.arguments) s.arguments = new TEmbeddedState::TArguments;
  TEmbeddedState::TArguments& a = *s.arguments;
  a.args = serverArguments(args);
  a.argv.clear();
  for (std::string& arg : a.args) a.argv.push_back(arg.data());
  a.argv.push_back(nullptr);
  return a;
}

// A program that links a MySQL client library exports mysql_* itself, and the embedded
// library would then call those instead of its own.
bool programExportsMysql(std::string& error) {
  if (!dlsym(RTLD_DEFAULT, "mysql_server_init")) return false;
  error =
      "the program already exports mysql_server_init (a MySQL client library is linked "
      "in); the embedded server would call into it";
  return true;
}

bool startServer(TEmbeddedState& s, const std::vector<std::string>& args, std::string& error) {
  if (s.ended) {
    error = kRestartRefused;
    return false;
  }
  if (!s.loaded) {
    std::string why;
    TLibraryHandle library;
    if (!programExportsMysql(why)) library = loadLibrary(embeddedLibraryName(), true, s.api, why);
    if (!library.get()) {
      error = "Failed to load embedded mysql library. Error: " + why;
      return false;
    }
    s.handle = library.release();
    s.loaded = true;
  }
  TEmbeddedState::TArguments& a = setServerArguments(s, args);
  if (s.api.serverInit(int(a.args.size()), a.argv.data(), nullptr) != 0) {
    error = kInitFailed;
    return false;
  }
  s.running = true;
  return true;
}

}  // namespace

// args[0], then "--no-defaults" (the system's option files are not ours to read), then
// the rest; an empty line is no argument.
std::vector<std::string> serverArguments(const std::vector<std::string>& args) {
  std::vector<std::string> out(1, args.empty() ? std::string("kestrix") : args[0]);
  if (args.size() < 2 || args[1] != "--no-defaults") out.push_back("--no-defaults");
  for (size_t i = 1; i < args.size(); ++i)
    if (!args[i].empty()) out.push_back(args[i]);
  return out;
}

std::string embeddedLibraryName() { return nameFrom(kEmbeddedLibraryEnv, kEmbeddedLibraryDefault); }
std::string clientLibraryName() { return nameFrom(kClientLibraryEnv, kClientLibraryDefault); }

const TMysqlApi* loadClientLibrary(std::string& error) {
  // Loaded once per name and never closed: the library keeps thread-local state whose
  // destructors would otherwise run into unloaded code.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<TMysqlApi>> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  const std::string name = clientLibraryName();
  auto found = loaded.find(name);
  if (found != loaded.end()) return found->second.get();
  auto api = std::make_unique<TMysqlApi>();
  TLibraryHandle library = loadLibrary(name, false, *api, error);
  if (!library.get()) return nullptr;
  const TMysqlApi* result = api.get();
  loaded.emplace(name, std::move(api));
  library.release();
  return result;
}

const TMysqlApi* beginEmbeddedSession(const std::vector<std::string>& args, std::string& error) {
  TEmbeddedState& s = embedded();
  s.sessions.fetch_add(1);
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.running || startServer(s, args, error)) return &s.api;
  s.sessions.fetch_sub(1);
  return nullptr;
}

void endEmbeddedSession() { embedded().sessions.fetch_sub(1); }

void holdEmbeddedServer() { embedded().sessions.fetch_add(1); }

namespace {

// Signs its thread off at thread exit, while the server that saw it still runs.
struct TThreadSignOff {
  bool entered = false;
  ~TThreadSignOff() {
    if (!entered) return;
    TEmbeddedState& s = embedded();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running) s.api.threadEnd();
  }
};

}  // namespace

void enterEmbeddedThread() {
  thread_local TThreadSignOff signOff;
  if (signOff.entered) return;
  TEmbeddedState& s = embedded();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.running) return;
  s.api.threadInit();
  signOff.entered = true;
}

int32_t embeddedSessionCount() { return embedded().sessions.load(); }

bool embeddedLibraryLoaded() {
  TEmbeddedState& s = embedded();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.loaded;
}

bool unloadEmbeddedLibrary() {
  TEmbeddedState& s = embedded();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.loaded) return true;
  if (s.sessions.load() > 0) return false;
  s.api.serverEnd();
  s.running = false;
  s.ended = true;
  delete s.arguments;
  s.arguments = nullptr;
  dlclose(s.handle);
  s.handle = nullptr;
  s.api = TMysqlApi{};
  s.loaded = false;
  return true;
}

std::string driverFilePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&driverFilePath), &info) || !info.dli_fname) {
    return "kestrix";
  }
  char full[PATH_MAX];
  return realpath(info.dli_fname, full) ? std::string(full) : std::string(info.dli_fname);
}

}  // namespace kestrix::lib

// The MySQL C libraries behind the embedded (1) and client-library (2) variants: loading
// them with dlopen, their entry-point tables, the embedded server's process-wide state
// (one server per process, an interlocked count of open sessions) and its shutdown
// (UnloadMysqlLibrary). Any thread may call these; loading and shutdown are serialised.
#pragma once

#include <mysql.h>  // the libraries' own structures; no symbol of Connector/C is linked

#include <cstdint>
#include <string>
#include <vector>

namespace kestrix::lib {

// Entry points in the order they are resolved; the embedded table has all of them, the
// client table all but serverInit, serverEnd, threadInit and threadEnd. The last three
// are ours (see .cpp).
struct TMysqlApi {
  decltype(&::mysql_server_init) serverInit = nullptr;
  decltype(&::mysql_server_end) serverEnd = nullptr;
  decltype(&::mysql_fetch_lengths) fetchLengths = nullptr;
  decltype(&::mysql_free_result) freeResult = nullptr;
  decltype(&::mysql_fetch_field_direct) fetchFieldDirect = nullptr;
  decltype(&::mysql_eof) eof = nullptr;
  decltype(&::mysql_store_result) storeResult = nullptr;
  decltype(&::mysql_field_count) fieldCount = nullptr;
  decltype(&::mysql_errno) errNo = nullptr;
  decltype(&::mysql_error) error = nullptr;
  decltype(&::mysql_affected_rows) affectedRows = nullptr;
  decltype(&::mysql_real_connect) realConnect = nullptr;
  decltype(&::mysql_init) init = nullptr;
  decltype(&::mysql_close) close = nullptr;
  decltype(&::mysql_get_server_info) serverInfo = nullptr;
  decltype(&::mysql_fetch_row) fetchRow = nullptr;
  decltype(&::mysql_query) query = nullptr;
  decltype(&::mysql_num_fields) numFields = nullptr;
  decltype(&::mysql_num_rows) numRows = nullptr;
  decltype(&::mysql_data_seek) dataSeek = nullptr;
  decltype(&::mysql_thread_init) threadInit = nullptr;  // embedded table only
  decltype(&::mysql_thread_end) threadEnd = nullptr;    // embedded table only
  // Column descriptors use the 4.1 layout (MYSQL_FIELD) when true, the older one else.
  bool is41 = true;
};

// Library names, each overridable by an environment variable.
constexpr const char* kEmbeddedLibraryEnv = "VLT_MYSQL_EMBEDDED_LIB";
constexpr const char* kEmbeddedLibraryDefault = "libmariadbd.so.19";
constexpr const char* kClientLibraryEnv = "VLT_MYSQL_CLIENT_LIB";
constexpr const char* kClientLibraryDefault = "libmariadb.so.3";
std::string embeddedLibraryName();
std::string clientLibraryName();

// The client library (loaded once per name, never unloaded), its table resolved and its
// 4.1 test made. nullptr on failure, with error = the loader's message (dlerror()).
const TMysqlApi* loadClientLibrary(std::string& error);

// Embedded server sessions. beginEmbeddedSession raises the session count and, when no
// server runs yet, loads the library and starts the server with args (args[0] the
// driver's file, then the custom-info lines; see serverArguments).
// On failure the count is back where it was and error holds the connection's text.
// Each success must be paired with one endEmbeddedSession.
const TMysqlApi* beginEmbeddedSession(const std::vector<std::string>& args, std::string& error);
void endEmbeddedSession();
// One more user of the running server (a result set that outlives its session's close);
// paired with endEmbeddedSession.
void holdEmbeddedServer();
// Introduces the calling thread to the running embedded server before it calls into the
// library (once per thread; it is signed off again when the thread ends). The library
// keeps per-thread state and crashes in a thread it has not seen.
void enterEmbeddedThread();
int32_t embeddedSessionCount();
bool embeddedLibraryLoaded();

// The argument vector the server is started with: args[0], "--no-defaults" unless args[1]
// is that already, then the other non-empty elements of args.
std::vector<std::string> serverArguments(const std::vector<std::string>& args);

// UnloadMysqlLibrary: false while embedded sessions are open and the library is loaded;
// else ends the server, frees the library and gives true (also when nothing was loaded).
// After that, a new embedded session is refused: the library cannot start twice.
bool unloadEmbeddedLibrary();

// The full path of the file holding the driver's code (the program, when linked in).
std::string driverFilePath();

}  // namespace kestrix::lib

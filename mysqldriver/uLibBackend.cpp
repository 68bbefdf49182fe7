#include "uLibBackend.h"

#include <string>
#include <vector>

#include "uBase.h"
#include "uLibMysql.h"

namespace kestrix {
namespace {

// A library's stored result; owns it. The first row is fetched at construction. A result
// of the embedded server counts as one of its sessions until it is freed, so that the
// server is not ended under a cursor that outlives its connection's session.
class TLibResult final : public dm::TMysqlResult {
 public:
  TLibResult(const lib::TMysqlApi& api, MYSQL_RES* result, bool embedded)
      : api_(api), result_(result), embedded_(embedded) {
    const unsigned count = api_.numFields(result_);
    fields_.reserve(count);
    for (unsigned i = 0; i < count; ++i)
      fields_.push_back(readColumnDescriptor(api_.fetchFieldDirect(result_, i), api_.is41));
    first();
    if (embedded_) lib::holdEmbeddedServer();  // last: nothing after it throws
  }
  ~TLibResult() override {
    if (embedded_) lib::enterEmbeddedThread();
    api_.freeResult(result_);
    if (embedded_) lib::endEmbeddedSession();
  }
  TLibResult(const TLibResult&) = delete;
  TLibResult& operator=(const TLibResult&) = delete;

  uint32_t fieldCount() const override { return uint32_t(fields_.size()); }
  uint64_t rowCount() const override { return api_.numRows(result_); }
  const dm::TMysqlField* field(uint32_t i) const override {
    return i < fields_.size() ? &fields_[i] : nullptr;
  }
  void first() override {
    if (started_ && position_ == 0) return;
    if (started_) api_.dataSeek(result_, 0);
    started_ = true;
    position_ = 0;
    fetch();
  }
  void next() override {
    if (!row_) return;
    ++position_;
    fetch();
  }
  bool eof() const override { return row_ == nullptr; }
  const char* value(uint32_t i) const override {
    return row_ && i < fields_.size() ? row_[i] : nullptr;
  }
  uint32_t length(uint32_t i) override {
    if (!row_ || i >= fields_.size()) return 0;
    if (!lengths_) lengths_ = api_.fetchLengths(result_);  // once per row
    return lengths_ ? uint32_t(lengths_[i]) : 0;
  }

 private:
  void fetch() {
    row_ = api_.fetchRow(result_);
    lengths_ = nullptr;
  }

  const lib::TMysqlApi& api_;
  MYSQL_RES* result_;
  bool embedded_;
  std::vector<dm::TMysqlField> fields_;
  MYSQL_ROW row_ = nullptr;
  unsigned long* lengths_ = nullptr;
  bool started_ = false;
  uint64_t position_ = 0;
};

// What both library variants share once a session handle exists.
class TLibrarySession : public TBackendSession {
 public:
  bool query(std::string_view sql, std::unique_ptr<TBackendResult>& result) override;
  uint32_t errorNumber() const override {
    return ownError_ ? ownError_ : handle_ ? api_->errNo(handle_) : 0;
  }
  std::string errorMessage() const override {
    return ownError_ ? ownText_ : std::string(handle_ ? orEmpty(api_->error(handle_)) : "");
  }
  uint64_t affectedRows() const override {
    return handle_ ? uint64_t(api_->affectedRows(handle_)) & 0xFFFFFFFFu : 0;
  }
  std::string serverVersion() const override {
    return std::string(handle_ ? orEmpty(api_->serverInfo(handle_)) : "");
  }
  bool clientIs41() const override { return api_ ? api_->is41 : true; }
  // The libraries keep the status flags of the server's last OK or EOF reply here.
  bool noBackslashEscapes() override {
    return handle_ && (handle_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
  }

 protected:
  // Prepares the calling thread for calls into the library.
  virtual void enterThread() const {}
  virtual bool embedded() const { return false; }
  // Takes a new handle of api; false (and errorText) when the library gives none.
  bool newHandle(const lib::TMysqlApi& api, std::string& errorText) {
    ownError_ = 0;
    handle_ = api.init(nullptr);
    if (!handle_) {
      errorText = "Failed to create a new client. Maybe out of memory";
      return false;
    }
    api_ = &api;
    return true;
  }
  void closeHandle() {
    if (handle_) api_->close(handle_);
    handle_ = nullptr;
  }
  const lib::TMysqlApi* api_ = nullptr;
  MYSQL* handle_ = nullptr;

  uint32_t ownError_ = 0;  // failures found before the library was asked
  std::string ownText_;
};

bool TLibrarySession::query(std::string_view sql, std::unique_ptr<TBackendResult>& result) {
  result.reset();
  ownError_ = 0;
  enterThread();
  if (!handle_) {
    ownError_ = 2006;
    ownText_ = "No session is open.";
    return false;
  }
  // mysql_query reads up to the first NUL; a statement holding one would be cut short.
  if (sql.find('\0') != std::string_view::npos) {
    ownError_ = 2000;
    ownText_ = "The statement holds a NUL byte, which the library's query call cannot pass.";
    return false;
  }
  if (api_->query(handle_, std::string(sql).c_str()) != 0) return false;
  MYSQL_RES* stored = api_->storeResult(handle_);
  if (!stored) return api_->fieldCount(handle_) == 0;
  try {
    result = std::make_unique<TLibResult>(*api_, stored, embedded());
  } catch (...) {
    api_->freeResult(stored);
    throw;
  }
  return true;
}

// Variant 1: sessions of the embedded server, started with the first of them.
class TEmbeddedSession final : public TLibrarySession {
 public:
  TEmbeddedSession() : arguments_{lib::driverFilePath()} {}
  ~TEmbeddedSession() override { close(); }
  bool open(const std::string& database, const std::string&, const std::string&, const std::string&,
            uint32_t, std::string& errorText) override;
  void close() override {
    if (!handle_) return;
    enterThread();
    closeHandle();
    lib::endEmbeddedSession();
  }
  void setCustomInfo(std::string_view text) override;
  std::string customInfo() const override;

 protected:
  void enterThread() const override { lib::enterEmbeddedThread(); }
  bool embedded() const override { return true; }

 private:
  std::vector<std::string> arguments_;  // element 0: the driver's own file
};

bool TEmbeddedSession::open(const std::string& database, const std::string&, const std::string&,
                            const std::string&, uint32_t, std::string& errorText) {
  close();  // an earlier failed connect keeps its session until now
  const lib::TMysqlApi* api = lib::beginEmbeddedSession(arguments_, errorText);
  if (!api) return false;
  enterThread();
  if (!newHandle(*api, errorText)) {
    lib::endEmbeddedSession();
    return false;
  }
  // No host, user, password, port, socket or flags: the server is in this process.
  const char* db = database.empty() ? nullptr : database.c_str();
  if (api->realConnect(handle_, nullptr, nullptr, nullptr, db, 0, nullptr, 0)) return true;
  errorText = formatText("Failed to connect to MySQL database (Error: \"%d\"; Reason: \"%s\").",
                         int(errorNumber()), errorMessage().c_str());
  return false;
}

void TEmbeddedSession::setCustomInfo(std::string_view info) {
  arguments_.resize(1);
  size_t start = 0;
  while (start < info.size()) {
    size_t end = info.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = info.size();
    arguments_.emplace_back(info.substr(start, end - start));
    start = end + (info.substr(end).starts_with("\r\n") ? 2 : 1);
  }
}

std::string TEmbeddedSession::customInfo() const {
  std::string out;
  for (size_t i = 1; i < arguments_.size(); ++i) out += arguments_[i] + "\r\n";
  return out;
}

// Variant 2: sessions of the client library with a server over the network.
class TClientSession final : public TLibrarySession {
 public:
  ~TClientSession() override { close(); }
  bool open(const std::string& database, const std::string& user, const std::string& password,
            const std::string& host, uint32_t port, std::string& errorText) override;
  void close() override { closeHandle(); }
};

bool TClientSession::open(const std::string& database, const std::string& user,
                          const std::string& password, const std::string& host, uint32_t port,
                          std::string& errorText) {
  close();
  std::string why;
  const lib::TMysqlApi* api = lib::loadClientLibrary(why);
  if (!api) {
    errorText = "Failed to load the mysql client library. Error: " + why;
    return false;
  }
  if (!newHandle(*api, errorText)) return false;
  const char* db = database.empty() ? nullptr : database.c_str();
  if (api->realConnect(handle_, host.c_str(), user.c_str(), password.c_str(), db, port, nullptr,
                       0)) {
    return true;
  }
  errorText = connectFailure(host, port, errorNumber(), errorMessage());
  return false;
}

}  // namespace

std::unique_ptr<TBackendSession> makeLibrarySession(TVariant variant) {
  if (variant == TVariant::Embedded) return std::make_unique<TEmbeddedSession>();
  if (variant == TVariant::ClientLibrary) return std::make_unique<TClientSession>();
  return nullptr;
}

dm::TMysqlField readColumnDescriptor(const void* descriptor, bool is41) {
  dm::TMysqlField f;
  if (!descriptor) return f;
  if (!is41) {
    const auto* d = static_cast<const TPre41MysqlField*>(descriptor);
    f.name = orEmpty(d->name);
    f.table = orEmpty(d->table);
    f.def = orEmpty(d->def);
    f.type = uint32_t(d->type) & 0xFFu;  // the type is one byte wide
    f.length = d->length;
    f.maxLength = d->maxLength;
    f.flags = d->flags;
    f.decimals = d->decimals;
    return f;
  }
  const auto* d = static_cast<const MYSQL_FIELD*>(descriptor);
  f.name = orEmpty(d->name);
  f.table = orEmpty(d->table);
  f.def = orEmpty(d->def);
  f.type = uint32_t(d->type) & 0xFFu;
  f.length = uint32_t(d->length);
  f.maxLength = uint32_t(d->max_length);
  f.flags = d->flags;
  f.decimals = d->decimals;
  f.orgName = orEmpty(d->org_name);
  f.orgTable = orEmpty(d->org_table);
  f.db = orEmpty(d->db);
  f.catalog = orEmpty(d->catalog);
  f.charsetnr = d->charsetnr;
  return f;
}

}  // namespace kestrix

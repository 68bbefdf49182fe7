// A tiny driver library for the loader and component tests (libdbxfixture.so). It
// stands in for a real driver only where a real one cannot show what the components
// do: it writes every call it receives into a journal the tests read back, and serves
// one fixed result set. Users "denied" fail to connect; statements starting with
// "fail" are refused; statements starting with "select" return the fixed rows.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sqlintf.h"

using namespace dbx;

namespace {

// Filled by note() and emptied only by dbxFixtureJournal().
std::string journal;  // the calls received, one line each

// Every call ends its line with "\n", so the tests compare whole journals as plain strings.
void note(const std::string& line) { journal += line + "\n"; }

// Shared base for every driver object. It does reference counting that starts at one and ends in
// destroy(), and it keeps the last error text. That text is handed out once through
// getErrorMessageLen and getErrorMessage.
template <class I>
class Object : public I {
 public:
  // No other interfaces are offered: the output is set to null and the call reports not supported.
  SQLResult QueryInterface(InterfaceId, void** object) noexcept override {
    *object = nullptr;
    return DBXERR_NOTSUPPORTED;
  }
  uint32_t AddRef() noexcept override { return ++refs_; }
  // When the count drops to zero the object destroys itself, which also writes its release line to
  // the journal.
  uint32_t Release() noexcept override {
    uint32_t left = --refs_;
    if (left == 0) destroy();
    return left;
  }
  SQLResult getErrorMessage(char* error) noexcept {
    // The terminating zero is copied too, so the caller's buffer needs getErrorMessageLen() + 1
    // bytes. The message is cleared once it has been read.
    std::memcpy(error, error_.c_str(), error_.size() + 1);
    error_.clear();
    return DBXERR_NONE;
  }
  SQLResult getErrorMessageLen(int16_t* length) noexcept {
    *length = static_cast<int16_t>(error_.size());
    return DBXERR_NONE;
  }

 protected:
  virtual void destroy() = 0;
  // Keeps the message for the next getErrorMessage and returns the code, so a method can end with
  // "return fail(...)".
  SQLResult fail(std::string text, SQLResult code = DBXERR_DRIVERERROR) {
    error_ = std::move(text);
    return code;
  }
  std::string error_;

 private:
  // A new object starts at one, so the code that creates it holds the first reference without
  // calling AddRef.
  uint32_t refs_ = 1;
};

// One row of the fixed result. The text columns are C strings, where nullptr means NULL. BIN is a
// std::string so it can hold zero bytes, which is why its NULL flag is a separate field.
struct Row {
  const char* name;  // nullptr = NULL
  const char* n;
  const char* ts;
  std::string bin;
  bool binNull;
};

// Three rows: a full one, an all-NULL one, and one with an empty name, a negative number and the
// date 1899-12-30.
const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"alpha", "42", "2004-03-15 12:30:45", std::string("a\0b", 3), false},
      {nullptr, nullptr, nullptr, "", true},
      {"", "-7", "1899-12-30 00:00:00", "", false},
  };
  return r;
}

struct Column {
  const char* name;
  uint16_t type;
};
// Column numbers from the caller are 1-based, so column c is kColumns[c - 1].
constexpr Column kColumns[] = {
    {"NAME", fldZSTRING}, {"N", fldINT32}, {"TS", fldDATETIME}, {"BIN", fldBLOB}};
constexpr uint16_t kColumnCount = 4;

// Serves the fixed rows. The position starts before the first row, and only the getters that fit
// each column's type return a value.
class Cursor final : public Object<ISQLCursor> {
 public:
  Cursor() { note("cursor.open"); }
  void destroy() override {
    note("cursor.release");
    delete this;
  }
  // Cursor options are not handled; a fixed nonzero code is returned.
  SQLResult SetOption(TSQLCursorOption, intptr_t) noexcept override { return 5; }
  SQLResult GetOption(TSQLCursorOption, void*, int16_t, int16_t*) noexcept override { return 5; }
  SQLResult getErrorMessage(char* e) noexcept override { return Object::getErrorMessage(e); }
  SQLResult getErrorMessageLen(int16_t* l) noexcept override {
    return Object::getErrorMessageLen(l);
  }
  SQLResult getColumnCount(uint16_t* n) noexcept override {
    *n = kColumnCount;
    return 0;
  }
  SQLResult getColumnNameLength(uint16_t c, uint16_t* l) noexcept override {
    if (!valid(c)) return invalid(c);
    *l = static_cast<uint16_t>(std::strlen(kColumns[c - 1].name));
    return 0;
  }
  SQLResult getColumnName(uint16_t c, char* name) noexcept override {
    if (!valid(c)) return invalid(c);
    std::strcpy(name, kColumns[c - 1].name);
    return 0;
  }
  SQLResult getColumnType(uint16_t c, uint16_t* t, uint16_t* s) noexcept override {
    if (!valid(c)) return invalid(c);
    *t = kColumns[c - 1].type;
    *s = *t == fldBLOB ? fldstBINARY : 0;
    return 0;
  }
  SQLResult getColumnLength(uint16_t c, uint32_t* l) noexcept override {
    *l = 64;
    return valid(c) ? 0 : invalid(c);
  }
  // The assignment's value, 0, is the success code.
  SQLResult getColumnPrecision(uint16_t, int16_t* p) noexcept override { return *p = 0; }
  SQLResult getColumnScale(uint16_t, int16_t* s) noexcept override { return *s = 0; }
  SQLResult isNullable(uint16_t, bool* b) noexcept override { return *b = true, 0; }
  SQLResult isAutoIncrement(uint16_t, bool* b) noexcept override { return *b = false, 0; }
  SQLResult isReadOnly(uint16_t, bool* b) noexcept override { return *b = false, 0; }
  SQLResult isSearchable(uint16_t, bool* b) noexcept override { return *b = true, 0; }
  SQLResult isBlobSizeExact(uint16_t, bool* b) noexcept override { return *b = true, 0; }
  SQLResult next() noexcept override {
    // The position starts at -1, so the first next() lands on row 0. After the last row, further
    // calls keep counting up and keep returning EOF.
    ++row_;
    return row_ < static_cast<int>(rows().size()) ? 0 : DBXERR_EOF;
  }
  SQLResult getString(uint16_t c, char* v, bool* blank) noexcept override {
    std::string value;
    SQLResult rc = current(c, value, blank);
    // The value is copied with a terminator. For BIN the zero bytes inside the value are copied as
    // well.
    if (rc == 0) std::memcpy(v, value.data(), value.size() + 1);
    return rc;
  }
  SQLResult getShort(uint16_t c, void*, bool*) noexcept override { return invalid(c); }
  SQLResult getLong(uint16_t c, void* v, bool* blank) noexcept override {
    std::string value;
    // Only column 2 answers as a 32-bit integer. A blank value gives 0, and otherwise the text is
    // parsed, so "-7" gives -7.
    SQLResult rc = c == 2 ? current(c, value, blank) : invalid(c);
    if (rc == 0) *static_cast<int32_t*>(v) = *blank ? 0 : std::stoi(value);
    return rc;
  }
  SQLResult getDouble(uint16_t c, void*, bool*) noexcept override { return invalid(c); }
  SQLResult getBcd(uint16_t c, void*, bool*) noexcept override { return invalid(c); }
  SQLResult getTimeStamp(uint16_t c, void* v, bool* blank) noexcept override {
    std::string value;
    // Only column 3 answers as a timestamp. Its text is split into its six parts with a zero
    // fraction.
    SQLResult rc = c == 3 ? current(c, value, blank) : invalid(c);
    if (rc != 0) return rc;
    TSQLTimeStamp ts;
    if (!*blank) {
      int y, mo, d, h, mi, s;
      std::sscanf(value.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
      ts = {static_cast<int16_t>(y),
            static_cast<uint16_t>(mo),
            static_cast<uint16_t>(d),
            static_cast<uint16_t>(h),
            static_cast<uint16_t>(mi),
            static_cast<uint16_t>(s),
            0};
    }
    std::memcpy(v, &ts, sizeof ts);
    return 0;
  }
  SQLResult getTime(uint16_t c, void*, bool*) noexcept override { return invalid(c); }
  SQLResult getDate(uint16_t c, void*, bool*) noexcept override { return invalid(c); }
  SQLResult getBytes(uint16_t c, void*, bool*) noexcept override { return invalid(c); }
  SQLResult getBlobSize(uint16_t c, uint32_t* l, bool* blank) noexcept override {
    std::string value;
    SQLResult rc = current(c, value, blank);
    *l = static_cast<uint32_t>(value.size());
    if (value.empty()) *blank = true;
    return rc;
  }
  SQLResult getBlob(uint16_t c, void* v, bool* blank, uint32_t l) noexcept override {
    std::string value;
    SQLResult rc = current(c, value, blank);
    // At most l bytes are copied and no terminator is added.
    if (rc == 0) std::memcpy(v, value.data(), std::min<size_t>(l, value.size()));
    return rc;
  }

 private:
  static bool valid(uint16_t c) { return c >= 1 && c <= kColumnCount; }
  SQLResult invalid(uint16_t c) {
    return fail("Field with index \"" + std::to_string(c) + "\" not found.");
  }
  // Maps a column to the current row's value. Columns 1 to 3 are blank when their text is nullptr,
  // and column 4 when binNull is set. A blank value comes back as an empty string.
  SQLResult current(uint16_t c, std::string& value, bool* blank) {
    if (!valid(c)) return invalid(c);
    // Fails both before the first next() and after the end.
    if (row_ < 0 || row_ >= static_cast<int>(rows().size())) return fail("No current row");
    const Row& r = rows()[static_cast<size_t>(row_)];
    const char* text = c == 1 ? r.name : c == 2 ? r.n : c == 3 ? r.ts : nullptr;
    *blank = c == 4 ? r.binNull : text == nullptr;
    value = c == 4 ? r.bin : text ? text : "";
    return 0;
  }
  int row_ = -1;
};

// Turns a bound parameter into the text the journal shows. The NULL flag wins over the type. Texts
// are quoted and cut at the first zero byte within the given length, and BLOBs show only their
// size. Doubles use six decimals ("1.500000") and date-times show milliseconds ("12:30:45.007").
// Any other type shows "?".
std::string render(uint16_t type, uint32_t length, const void* buffer, int32_t null) {
  if (null) return "NULL";
  switch (type) {
    case fldZSTRING: {
      const char* text = static_cast<const char*>(buffer);
      std::string quoted(1, '\'');
      quoted.append(text, strnlen(text, length)).push_back('\'');
      return quoted;
    }
    case fldBLOB:
      return "bytes:" + std::to_string(length);
    case fldINT32:
      return std::to_string(*static_cast<const int32_t*>(buffer));
    case fldINT64:
      return std::to_string(*static_cast<const int64_t*>(buffer));
    case fldFLOAT:
      return std::to_string(*static_cast<const double*>(buffer));
    case fldDATETIME: {
      auto* ts = static_cast<const TSQLTimeStamp*>(buffer);
      char out[64];
      std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%03u", ts->year, ts->month,
                    ts->day, ts->hour, ts->minute, ts->second, ts->fractions);
      return out;
    }
  }
  return "?";
}

class Command final : public Object<ISQLCommand> {
 public:
  Command() { note("command.open"); }
  void destroy() override {
    note("command.release");
    delete this;
  }
  SQLResult SetOption(TSQLCommandOption, intptr_t) noexcept override { return 5; }
  SQLResult GetOption(TSQLCommandOption, void*, int16_t, int16_t*) noexcept override { return 5; }
  // Journals the parameter number, field type and value, e.g. "param 1 type 6 42". No parameters
  // are stored.
  SQLResult setParameter(uint16_t number, uint16_t, STMTParamType, uint16_t type, uint16_t, int32_t,
                         int32_t, uint32_t length, const void* buffer,
                         int32_t null) noexcept override {
    note("param " + std::to_string(number) + " type " + std::to_string(type) + " " +
         render(type, length, buffer, null));
    return 0;
  }
  SQLResult getParameter(uint16_t, uint16_t, void*, int32_t, int32_t*) noexcept override {
    return 5;
  }
  SQLResult prepare(const char* sql, uint16_t count) noexcept override {
    // The marker count is journaled after "#", so the tests see how many markers the statement was
    // prepared with.
    note("prepare " + std::string(sql) + " #" + std::to_string(count));
    sql_ = sql;
    return 0;
  }
  SQLResult execute(ISQLCursor** cursor) noexcept override {
    note("execute");
    // Runs the SQL saved by prepare.
    return run(sql_, cursor);
  }
  SQLResult executeImmediate(const char* sql, ISQLCursor** cursor) noexcept override {
    note("executeImmediate " + std::string(sql));
    return run(sql, cursor);
  }
  // There is never a second result set.
  SQLResult getNextCursor(ISQLCursor** c) noexcept override { return *c = nullptr, 0; }
  // The row count is always 3, whatever the statement.
  SQLResult getRowsAffected(uint32_t* rows) noexcept override { return *rows = 3, 0; }
  SQLResult close() noexcept override { return 0; }
  SQLResult getErrorMessage(char* e) noexcept override { return Object::getErrorMessage(e); }
  SQLResult getErrorMessageLen(int16_t* l) noexcept override {
    return Object::getErrorMessageLen(l);
  }

 private:
  // rfind(prefix, 0) == 0 tests for a prefix. "fail..." is refused with a message that quotes the
  // SQL. Only "select..." produces a cursor; any other statement succeeds without one.
  SQLResult run(const std::string& sql, ISQLCursor** cursor) {
    if (sql.rfind("fail", 0) == 0) return fail("You have an error near '" + sql + "'");
    if (sql.rfind("select", 0) == 0) *cursor = new Cursor;
    return 0;
  }
  std::string sql_;
};

class Connection final : public Object<ISQLConnection> {
 public:
  void destroy() override {
    note("connection.release");
    delete this;
  }
  SQLResult connect(const char* db, const char* user, const char* pw) noexcept override {
    // The password is journaled in plain text, so tests can check what the connection passed on.
    note("connect " + std::string(db) + " " + user + " " + pw);
    if (std::string(user) == "denied") return fail("Access denied for user 'denied'");
    connected_ = true;
    return 0;
  }
  SQLResult disconnect() noexcept override {
    note("disconnect");
    connected_ = false;
    return 0;
  }
  // A command is only handed out after a successful connect.
  SQLResult getSQLCommand(ISQLCommand** c) noexcept override {
    if (!connected_) return *c = nullptr, fail("Not connected");
    *c = new Command;
    return 0;
  }
  SQLResult getSQLMetaData(ISQLMetaData** m) noexcept override { return *m = nullptr, 5; }
  SQLResult SetOption(TSQLConnectionOption o, intptr_t v) noexcept override {
    // Only the host name and custom info options carry a pointer to text; every other option value
    // is journaled as a number. A text value of "refused" makes the option fail.
    bool text = o == eConnHostName || o == eConnCustomInfo;
    note("conn.SetOption " + std::to_string(o) + " " +
         (text ? std::string(reinterpret_cast<const char*>(v)) : std::to_string(v)));
    if (text && std::string(reinterpret_cast<const char*>(v)) == "refused")
      return fail("Option value refused");
    return 0;
  }
  SQLResult GetOption(TSQLConnectionOption, void*, int16_t, int16_t*) noexcept override {
    return 5;
  }
  SQLResult beginTransaction(const TTransactionDesc* d) noexcept override {
    // The isolation level is journaled as a number, so tests can see which one was asked for.
    note("begin " + std::to_string(d->isolationLevel));
    return 0;
  }
  SQLResult commit(const TTransactionDesc*) noexcept override { return note("commit"), 0; }
  SQLResult rollback(const TTransactionDesc*) noexcept override { return note("rollback"), 0; }
  SQLResult getErrorMessage(char* e) noexcept override { return Object::getErrorMessage(e); }
  SQLResult getErrorMessageLen(int16_t* l) noexcept override {
    return Object::getErrorMessageLen(l);
  }

 private:
  bool connected_ = false;
};

class Driver final : public Object<ISQLDriver> {
 public:
  void destroy() override {
    note("driver.release");
    delete this;
  }
  // Each call returns a new connection object that the caller owns.
  SQLResult getSQLConnection(ISQLConnection** c) noexcept override {
    *c = new Connection;
    return 0;
  }
  SQLResult SetOption(TSQLDriverOption, intptr_t) noexcept override { return 0; }
  SQLResult GetOption(TSQLDriverOption, void*, int16_t, int16_t*) noexcept override { return 5; }
};

}  // namespace

extern "C" {
// The entry function the loader looks up. It journals the vendor library name it was given and
// hands out a new driver holding one reference.
__attribute__((visibility("default"))) SQLResult getSQLDriverFixture(const char* vendor,
                                                                     const char*,
                                                                     ISQLDriver** driver) {
  note("entry " + std::string(vendor));
  *driver = new Driver;
  return 0;
}
// A second entry point that always fails and returns no driver.
__attribute__((visibility("default"))) SQLResult getSQLDriverFixtureFails(const char*, const char*,
                                                                          ISQLDriver** driver) {
  *driver = nullptr;
  return DBXERR_DRIVERERROR;
}
// The journal since the last call; reading it empties it.
__attribute__((visibility("default"))) const char* dbxFixtureJournal() {
  // The text lives in a static string, so the returned pointer stays valid until the next call.
  static std::string taken;
  taken = std::move(journal);
  // A string that has been moved from is in a valid but unspecified state, so it is cleared
  // explicitly to start the next journal empty.
  journal.clear();
  return taken.c_str();
}
}

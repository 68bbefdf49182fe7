/*
 * Runs SQL text and metadata listings through the driver and reads the rows. setSql parses the
 * text into names and "?" markers, and each bind call fills the value slot of one name. run, or
 * openMetaData for listings, checks those values, gets a command or metadata object from the
 * connection and hands the cursor it returns to start. start describes the fields and fetches the
 * first row. A cell's text is read from the driver only when first asked for and is dropped again
 * by next(), so values stay cheap to read repeatedly.
 */
#include "query.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "connection.h"
#include "error.h"

namespace dbx {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// from_chars refuses a leading "+", so it is removed first; the whole trimmed text must be used,
// so " 12.5 " gives 12.5 but "12.5x" fails.
bool parseDouble(std::string_view text, double& out) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Whole numbers exactly; decimal texts cut toward zero (a DECIMAL or BIGINT read as BCD).
bool parseInteger(std::string_view text, int64_t& out) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return true;
  // An integer parse stops at the ".", so "12.9" comes here and becomes 12, and "-7.5" becomes -7.
  // The bounds keep the cast in range: -2^63 itself is allowed, 2^63 is not.
  double d = 0;
  if (!parseDouble(text, d) || !std::isfinite(d) || d >= 9223372036854775808.0 ||
      d < -9223372036854775808.0)
    return false;
  out = static_cast<int64_t>(d);
  return true;
}

}  // namespace

// Registering lets the connection reach its queries; connection_ is null once the connection has
// detached this query, which the destructor checks.
Query::Query(Connection& connection) : connection_(&connection) { connection.attach(this); }

Query::~Query() {
  close();
  if (connection_) connection_->detach(this);
}

void Query::setSql(std::string_view sql) {
  close();
  sql_ = std::string(sql);
  if (paramCheck_) {
    parsed_ = parseSqlParams(sql_);
  } else {
    parsed_ = ParsedSql{};
    parsed_.driverSql = sql_;
  }
  // Every name starts Unbound, so run refuses the statement until each parameter has been given a
  // value or NULL.
  values_.assign(parsed_.names.size(), Unbound{});
}

Query::Value& Query::param(std::string_view name) {
  int i = findParamName(parsed_.names, name);
  if (i < 0) throw Error("Parameter :" + std::string(name) + " not found in the SQL text");
  return values_[static_cast<size_t>(i)];
}

// A number is looked up as a name, so bindInt(2, v) sets the parameter written ":2".
Query::Value& Query::param(int number) { return param(std::to_string(number)); }

void Query::bindString(int n, std::string_view v) { param(n) = std::string(v); }
void Query::bindString(std::string_view n, std::string_view v) { param(n) = std::string(v); }
void Query::bindInt(int n, int64_t v) { param(n) = v; }
void Query::bindInt(std::string_view n, int64_t v) { param(n) = v; }
void Query::bindDouble(int n, double v) { param(n) = v; }
void Query::bindDouble(std::string_view n, double v) { param(n) = v; }
void Query::bindDateTime(int n, const DateTime& v) { param(n) = v; }
void Query::bindDateTime(std::string_view n, const DateTime& v) { param(n) = v; }
void Query::bindNull(int n) { param(n) = Null{}; }
void Query::bindNull(std::string_view n) { param(n) = Null{}; }

void Query::open() { run(true); }

uint32_t Query::execSql() {
  run(false);
  close();
  return rowsAffected_;
}

bool Query::execute() {
  run(false);
  return active();
}

void Query::close() noexcept {
  command_.reset();
  cursor_.reset();
  metaData_.reset();
  fields_.clear();
  cells_.clear();
  eof_ = true;
}

void Query::setParameters(ISQLCommand& command) {
  // markers holds one name per "?" in text order, so a name used twice is sent twice with the same
  // value, as driver parameters i+1.
  for (size_t i = 0; i < parsed_.markers.size(); ++i) {
    const Value& v = param(parsed_.markers[i]);
    const auto number = static_cast<uint16_t>(i + 1);
    auto set = [&](uint16_t type, uint16_t subType, uint32_t length, const void* buffer,
                   int32_t null) {
      check(command,
            command.setParameter(number, 0, paramIN, type, subType, 0, 0, length, buffer, null));
    };
    if (std::holds_alternative<Null>(v)) {
      set(fldZSTRING, 0, 0, nullptr, 1);
    } else if (auto* s = std::get_if<std::string>(&v)) {
      // A text holding a NUL goes as bytes, so that nothing after the NUL is lost.
      bool bytes = s->find('\0') != std::string::npos;
      set(bytes ? fldBLOB : fldZSTRING, bytes ? fldstBINARY : 0, static_cast<uint32_t>(s->size()),
          s->c_str(), 0);
    } else if (auto* n = std::get_if<int64_t>(&v)) {
      // Values that fit in 32 bits go as fldINT32, so 5 is sent as INT32 and 3000000000 as INT64.
      if (*n >= INT32_MIN && *n <= INT32_MAX) {
        int32_t small = static_cast<int32_t>(*n);
        set(fldINT32, 0, sizeof small, &small, 0);
      } else {
        set(fldINT64, 0, sizeof *n, n, 0);
      }
    } else if (auto* d = std::get_if<double>(&v)) {
      set(fldFLOAT, 0, sizeof *d, d, 0);
    } else if (auto* dt = std::get_if<DateTime>(&v)) {
      TSQLTimeStamp ts = dt->toTimeStamp();
      set(fldDATETIME, 0, sizeof ts, &ts, 0);
    }
  }
}

ISQLConnection& Query::beginRun() {
  // Releases any earlier command and cursor, and clears rowsAffected_, before anything new is
  // asked of the driver.
  close();
  rowsAffected_ = 0;
  ISQLConnection* c = connection_ ? connection_->sqlConnection() : nullptr;
  if (!c) throw Error("The query's connection is not open");
  return *c;
}

void Query::run(bool wantRows) {
  ISQLConnection& c = beginRun();
  // All of these checks run before the driver is called, so a refused statement leaves no command
  // behind.
  if (sql_.empty()) throw Error("No SQL statement given", DBXERR_INVALIDPARAM);
  for (size_t i = 0; i < values_.size(); ++i)
    if (std::holds_alternative<Unbound>(values_[i]))
      throw Error("No value for parameter :" + parsed_.names[i], DBXERR_SQLPARAMNOTSET);
  // Parameter numbers passed to the driver are uint16_t, so more markers could not be numbered.
  if (parsed_.markers.size() > UINT16_MAX)
    throw Error("Too many parameter markers in the SQL text", DBXERR_INVALIDPARAM);
  // Placeholders are sent to the driver as "?", so a "?" of the user's own would take one of their
  // places.
  if (!parsed_.markers.empty() && parsed_.hasQuestionMark)
    throw Error("A \"?\" in the SQL text cannot be used together with parameters",
                DBXERR_INVALIDPARAM);
  try {
    check(c, c.getSQLCommand(command_.out()));
    if (!command_) throw Error("The driver returned no command");
    Ref<ISQLCursor> cursor;
    if (parsed_.markers.empty()) {
      // No parameters: the text goes unchanged, so a "?" in it stays a "?".
      check(*command_, command_->executeImmediate(parsed_.driverSql.c_str(), cursor.out()));
    } else {
      check(*command_, command_->prepare(parsed_.driverSql.c_str(),
                                         static_cast<uint16_t>(parsed_.markers.size())));
      setParameters(*command_);
      check(*command_, command_->execute(cursor.out()));
    }
    // A statement without a result set only reports its row count; open() treats that as an error,
    // while execSql and execute accept it.
    if (!cursor) {
      check(*command_, command_->getRowsAffected(&rowsAffected_));
      if (wantRows) throw Error("The statement returned no result set");
      return;
    }
    start(std::move(cursor));
  } catch (...) {
    close();
    throw;
  }
}

void Query::start(Ref<ISQLCursor> cursor) {
  cursor_ = std::move(cursor);
  describe();
  // next() does nothing once eof_ is set, so it must be cleared before the first row is fetched.
  eof_ = false;
  next();
}

template <class Get>
void Query::openMetaData(Get get) {
  // metaData_ stays held while its cursor is open; readText uses it to tell a metadata cursor from
  // a statement cursor.
  ISQLConnection& c = beginRun();
  try {
    check(c, c.getSQLMetaData(metaData_.out()));
    if (!metaData_) throw Error("The driver returned no metadata object");
    Ref<ISQLCursor> cursor;
    check(*metaData_, get(*metaData_, cursor.out()));
    if (!cursor) throw Error("The driver returned no metadata cursor");
    start(std::move(cursor));
  } catch (...) {
    close();
    throw;
  }
}

void Query::openTables(const std::string& pattern, uint32_t tableTypes) {
  openMetaData([&](ISQLMetaData& m, ISQLCursor** out) {
    return m.getTables(pattern.c_str(), tableTypes, out);
  });
}

void Query::openColumns(const std::string& table, const std::string& columnPattern) {
  openMetaData([&](ISQLMetaData& m, ISQLCursor** out) {
    return m.getColumns(table.c_str(), columnPattern.c_str(), 0, out);
  });
}

void Query::openIndices(const std::string& table) {
  openMetaData(
      [&](ISQLMetaData& m, ISQLCursor** out) { return m.getIndices(table.c_str(), 0, out); });
}

void Query::describe() {
  uint16_t count = 0;
  check(*cursor_, cursor_->getColumnCount(&count));
  fields_.resize(count);
  cells_.assign(count, Cell{});
  for (uint16_t col = 1; col <= count; ++col) {
    Field& f = fields_[col - 1];
    uint16_t length = 0;
    check(*cursor_, cursor_->getColumnNameLength(col, &length));
    // One extra byte for the driver's terminating NUL; the name is then cut at the first NUL,
    // since the driver may write fewer characters.
    std::string name(static_cast<size_t>(length) + 1, '\0');
    check(*cursor_, cursor_->getColumnName(col, name.data()));
    name.resize(std::strlen(name.c_str()));
    f.name = std::move(name);
    check(*cursor_, cursor_->getColumnType(col, &f.type, &f.subType));
    check(*cursor_, cursor_->getColumnLength(col, &f.length));
  }
}

void Query::next() {
  if (!active()) throw Error("The query is not open");
  if (eof_) return;
  // Marks every cell stale so the new row's values are read again on demand, while their buffers
  // are kept for reuse.
  for (Cell& c : cells_) c.loaded = false;
  SQLResult rc = cursor_->next();
  // DBXERR_EOF marks the end of the rows and is not raised as an error.
  if (rc == DBXERR_EOF) {
    eof_ = true;
    return;
  }
  check(*cursor_, rc);
}

const Query::Field& Query::requireIndex(int index) const {
  if (!active()) throw Error("The query is not open");
  if (index < 0 || index >= fieldCount())
    throw Error("Field index " + std::to_string(index) + " out of range (" +
                std::to_string(fieldCount()) + " fields)");
  return fields_[static_cast<size_t>(index)];
}

const std::string& Query::fieldName(int index) const { return requireIndex(index).name; }
uint16_t Query::fieldType(int index) const { return requireIndex(index).type; }

int Query::fieldIndex(std::string_view name) const {
  for (int i = 0; i < fieldCount(); ++i)
    if (equalsIgnoringCase(fields_[static_cast<size_t>(i)].name, name)) return i;
  return -1;
}

int Query::requireField(std::string_view name) const {
  int i = fieldIndex(name);
  if (i < 0) throw Error("Field '" + std::string(name) + "' not found");
  return i;
}

void Query::readText(uint16_t column, Cell& out) {
  const Field& f = fields_[column - 1u];
  bool blank = false;
  // The three branches read a metadata text, a metadata number turned into text, or any other
  // value as raw bytes; each fills out.buffer and out.size.
  if (metaData_ && f.type == fldZSTRING) {
    // Metadata cursors give their texts only through getString, sized by the column.
    if (out.buffer.size() < size_t{f.length} + 1) out.buffer.resize(size_t{f.length} + 1);
    check(*cursor_, cursor_->getString(column, out.buffer.data(), &blank));
    out.size = blank ? 0 : std::strlen(out.buffer.c_str());
  } else if (metaData_ && (f.type == fldINT16 || f.type == fldINT32)) {
    // Metadata cursors hand out their numbers only through the typed getters.
    int32_t number = 0;
    if (f.type == fldINT16) {
      int16_t small = 0;
      check(*cursor_, cursor_->getShort(column, &small, &blank));
      number = small;
    } else {
      check(*cursor_, cursor_->getLong(column, &number, &blank));
    }
    out.buffer = std::to_string(number);
    out.size = blank ? 0 : out.buffer.size();
  } else {
    // Every value exactly as the server sent it: getBlobSize tells its length, getBlob
    // copies that many bytes. A CHAR, BINARY or ENUM value may hold zero bytes and must
    // not be measured up to the first of them.
    uint32_t size = 0;
    check(*cursor_, cursor_->getBlobSize(column, &size, &blank));
    // The buffer only grows, so after one long value the shorter ones that follow need no new
    // allocation.
    if (out.buffer.size() < size_t{size} + 1) out.buffer.resize(size_t{size} + 1);
    check(*cursor_, cursor_->getBlob(column, out.buffer.data(), &blank, size));
    out.size = blank ? 0 : size;
  }
  out.null = blank;
}

const Query::Cell& Query::loadCell(int index) {
  // cells_ has one entry per field while open and none otherwise; a negative index
  // wraps around to beyond every entry.
  const auto i = static_cast<size_t>(index);
  // A bad index, a closed query and a row past the end all fail here; requireIndex raises for the
  // first two, so "No current row" remains for a valid index past eof. Index -1 fails the size
  // check and is reported as out of range.
  if (!active() || eof_ || i >= cells_.size()) {
    requireIndex(index);
    throw Error("No current row");
  }
  Cell& c = cells_[i];
  if (!c.loaded) {
    // Driver columns count from 1, field indexes from 0.
    readText(static_cast<uint16_t>(index + 1), c);
    c.loaded = true;
  }
  return c;
}

std::string Query::asString(int index) { return std::string(cell(index).text()); }

template <class T>
T Query::readFixed(int index, SQLResult (ISQLCursor::*getter)(uint16_t, void*, bool*), bool* null) {
  // Only eof is checked here, since callers have already passed requireIndex, which covers a
  // closed query and a bad index.
  if (eof_) throw Error("No current row");
  T value{};
  bool blank = false;
  check(*cursor_, (cursor_.get()->*getter)(static_cast<uint16_t>(index + 1), &value, &blank));
  if (null) *null = blank;
  return blank ? T{} : value;
}

template <class T>
T Query::parseText(int index, bool (*parse)(std::string_view, T&), const char* what) {
  const Cell& c = cell(index);
  T value{};
  // A NULL value is never parsed and reads as T{}; an empty text that is not NULL goes to parse
  // and is refused by the parsers above.
  if (!c.null && !parse(c.text(), value))
    throw Error("'" + std::string(c.text()) + "' of field " +
                    fields_[static_cast<size_t>(index)].name + " is not a valid " + what,
                DBXERR_INVALIDXLATION);
  return value;
}

int64_t Query::asInt(int index) {
  switch (requireIndex(index).type) {
    case fldINT16:
      return readFixed<int16_t>(index, &ISQLCursor::getShort);
    case fldUINT16:
      // The unsigned types are read into unsigned variables, so 65535 comes back as 65535 and not
      // -1.
      return readFixed<uint16_t>(index, &ISQLCursor::getShort);
    case fldINT32:
      return readFixed<int32_t>(index, &ISQLCursor::getLong);
    case fldUINT32:
      return readFixed<uint32_t>(index, &ISQLCursor::getLong);
    default:
      break;
  }
  return parseText<int64_t>(index, parseInteger, "integer");
}

double Query::asDouble(int index) {
  switch (requireIndex(index).type) {
    case fldFLOAT:
      return readFixed<double>(index, &ISQLCursor::getDouble);
    case fldINT16:
    case fldUINT16:
    case fldINT32:
    case fldUINT32:
      // Integer columns go through asInt, so they use the typed getters and skip the text parse.
      return static_cast<double>(asInt(index));
    default:
      break;
  }
  return parseText<double>(index, parseDouble, "number");
}

DateTime Query::asDateTime(int index) {
  switch (requireIndex(index).type) {
    case fldDATE: {
      bool null = false;
      auto day = readFixed<int32_t>(index, &ISQLCursor::getDate, &null);
      // A NULL date is returned as a zero DateTime without converting day number 0.
      return null ? DateTime{} : DateTime::fromDayNumber(day);
    }
    case fldTIME:
      return DateTime::fromMilliseconds(readFixed<int32_t>(index, &ISQLCursor::getTime));
    case fldDATETIME: {
      auto ts = readFixed<TSQLTimeStamp>(index, &ISQLCursor::getTimeStamp);
      return DateTime::fromTimeStamp(ts);
    }
    default:
      break;
  }
  return parseText<DateTime>(index, DateTime::parse, "date-time");
}

}  // namespace dbx

/*
 * Turns framework parameter buffers into SQL literals and runs statements on the connection's
 * backend session. prepare stores the SQL text and resets one parameter slot per marker, and
 * setParameter fills a slot and renders its value through render and renderBcd. execute builds the
 * final text with statement, which quotes string and byte values for the session's current
 * sql_mode, and passes it to run. run wraps any result set in a new TKestrixCursor. A slot that is
 * never set keeps a non-zero null indicator, so it goes out as NULL.
 */
#include "uCommand.h"

#include <cstring>
#include <optional>

#include "uConnection.h"
#include "uCursor.h"
#include "uTools.h"

namespace kestrix {
namespace {

// Copies sizeof(T) bytes from buffer into a T, so T must be trivially copyable and buffer must
// hold at least that many bytes.
template <class T>
T read(const void* buffer) {
  T v;
  std::memcpy(&v, buffer, sizeof v);
  return v;
}

// Types the command cannot send; setParameter gives 3 for them at once.
bool isRefusedType(uint16_t type) {
  switch (type) {
    case dbx::fldBOOL:
    case dbx::fldBYTES:
    case dbx::fldFLOATIEEE:
    case dbx::fldLOCKINFO:
    case dbx::fldCURSOR:
    case dbx::fldADT:
    case dbx::fldARRAY:
    case dbx::fldREF:
    case dbx::fldTABLE:
      return true;
    default:
      return false;
  }
}

// Zero-terminated strings count here too. All three types keep their raw text, which is quoted at
// execution, and only they may have a null buffer when length is 0.
bool isByteType(uint16_t type) {
  return type == dbx::fldZSTRING || type == dbx::fldBLOB || type == dbx::fldVARBYTES;
}

}  // namespace

TKestrixCommand::TKestrixCommand(TKestrixConnection& connection, TVariant variant, bool clientIs41)
    : connection_(connection), variant_(variant), clientIs41_(clientIs41) {}

dbx::SQLResult TKestrixCommand::setParameter(uint16_t number, uint16_t /*childPosition*/,
                                             dbx::STMTParamType paramType, uint16_t logicalType,
                                             uint16_t subType, int32_t precision, int32_t /*scale*/,
                                             uint32_t length, const void* buffer,
                                             int32_t nullIndicator) noexcept try {
  // The checks run in this order, so a parameter that is not an input is rejected before its type
  // or index is looked at. childPosition and scale are not used.
  if (paramType != dbx::paramIN) {
    return error_.fail(dbx::DBXERR_DRIVERERROR,
                       formatText("Invalid parameter type \"%d\". Only input parameters are "
                                  "supported",
                                  int(paramType)));
  }
  if (isRefusedType(logicalType)) return dbx::DBXERR_INVALIDFLDTYPE;
  // number is 1-based against the count given to prepare and is never above 255. Without a
  // prepare, parameters_ is empty and every number is rejected.
  if (number < 1 || number > parameters_.size() || number > 255) {
    return error_.fail(dbx::DBXERR_DRIVERERROR,
                       formatText("Invalid parameter index \"%d\".", int(number)));
  }
  error_.clear();
  TMySQLParameter& p = parameters_[number - 1];
  p.logicalType = logicalType;
  p.subType = subType;
  p.precision = precision;
  p.length = length;
  p.buffer = buffer;
  // The slot's fields are overwritten before rendering. A NULL keeps whatever text the slot held,
  // but statement never reads that text while nullIndicator is non-zero.
  p.nullIndicator = int16_t(nullIndicator != 0 ? -1 : 0);
  if (nullIndicator != 0) return dbx::DBXERR_NONE;
  dbx::SQLResult r = render(number, p);
  if (r != dbx::DBXERR_NONE) p.nullIndicator = -1;  // never send a stale or partial literal
  return r;
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to set the parameter: out of memory.");
}

// One case per row of the rendering table; values are read with memcpy, as the caller's
// buffer need not be aligned.
dbx::SQLResult TKestrixCommand::render(uint16_t number, TMySQLParameter& p) {
  const void* b = p.buffer;
  // A missing buffer fails for every type except the byte types with length 0, which render as an
  // empty string.
  if (!b && !(isByteType(p.logicalType) && p.length == 0)) {
    return error_.fail(dbx::DBXERR_INVALIDPARAM,
                       formatText("No value buffer for parameter \"%d\".", int(number)));
  }
  std::optional<std::string> text;
  const char* invalid = nullptr;  // what the value is when it has no literal
  // Strings and bytes are quoted at execution: how a string literal is written depends
  // on the session's sql_mode at that moment (NO_BACKSLASH_ESCAPES), which a statement
  // run in between may change.
  p.quoteAtExecution = isByteType(p.logicalType);
  switch (p.logicalType) {
    case dbx::fldZSTRING: {
      const char* s = static_cast<const char*>(b);
      // strnlen stops at the terminator or at length, whichever comes first. With length 10 and
      // "abc" in the buffer the text is "abc"; with length 2 it is "ab".
      text = std::string(s, s ? strnlen(s, p.length) : 0);
      break;
    }
    case dbx::fldBLOB:
    case dbx::fldVARBYTES:
      text = std::string(static_cast<const char*>(b), b ? p.length : 0);
      break;
    case dbx::fldDATE:
      // These three renderers may give no literal, and invalid then names the type for the error
      // text below. The comma operator sets both in one statement.
      text = renderDate(read<int32_t>(b)), invalid = "date";
      break;
    case dbx::fldINT16:
      text = renderSigned(read<int16_t>(b));
      break;
    case dbx::fldUINT16:
      text = renderUnsigned(read<uint16_t>(b));
      break;
    case dbx::fldINT32:
      text = renderSigned(read<int32_t>(b));
      break;
    case dbx::fldUINT32:
      text = renderUnsigned(read<uint32_t>(b));
      break;
    case dbx::fldINT64:
      text = renderSigned(read<int64_t>(b));
      break;
    case dbx::fldUINT64:
      text = renderUnsigned(read<uint64_t>(b));
      break;
    case dbx::fldFLOAT:
      text = renderFloat(read<double>(b)), invalid = "float";
      break;
    case dbx::fldBCD:
    case dbx::fldFMTBCD: {
      std::string s;
      if (dbx::SQLResult r = renderBcd(number, b, s); r != dbx::DBXERR_NONE) return r;
      text = s;
      break;
    }
    case dbx::fldTIME:
      text = renderTime(read<int32_t>(b));
      break;
    case dbx::fldTIMESTAMP:
      text = renderTimeStampMs(read<double>(b)), invalid = "time stamp";
      break;
    case dbx::fldDATETIME:
      text = renderSqlTimeStamp(read<dbx::TSQLTimeStamp>(b));
      break;
    default:
      text = std::string();
      break;
  }
  // Only an empty optional from a renderer fails here. The default case above gives an empty but
  // engaged text, which passes.
  if (!text) {
    return error_.fail(dbx::DBXERR_DRIVERERROR,
                       formatText("Invalid %s value for parameter \"%d\".", invalid, int(number)));
  }
  p.text = std::move(*text);
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixCommand::renderBcd(uint16_t number, const void* buffer, std::string& text) {
  std::string digits;
  // bcdToText writes the digits. On success they are sent as a quoted string, not as a bare
  // number.
  switch (bcdToText(read<dbx::TBcd>(buffer), digits)) {
    case BcdTextError::None:
      text = quoted(digits);
      return dbx::DBXERR_NONE;
    case BcdTextError::TooManyDigits:
      return error_.fail(dbx::DBXERR_DRIVERERROR,
                         formatText("The BCD value of parameter \"%d\" has more than %d digits.",
                                    int(number), kMaxRenderedBcdDigits));
    default:
      return error_.fail(dbx::DBXERR_DRIVERERROR,
                         formatText("Invalid BCD value for parameter \"%d\".", int(number)));
  }
}

dbx::SQLResult TKestrixCommand::getParameter(uint16_t, uint16_t, void*, int32_t,
                                             int32_t*) noexcept {
  return error_.fail(dbx::DBXERR_NOTSUPPORTED,
                     "Output parameters (stored procedures) are not supported by MySQL.");
}

// Every slot is reset to a default parameter, whose nullIndicator is -1, so parameters not set
// before execute go out as NULL. A null sql becomes an empty text, which execute rejects.
dbx::SQLResult TKestrixCommand::prepare(const char* sql, uint16_t paramCount) noexcept try {
  error_.clear();
  sql_ = orEmpty(sql);
  parameters_.assign(paramCount, TMySQLParameter{});
  return dbx::DBXERR_NONE;
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to prepare: out of memory.");
}

// The literals are views of the parameters' texts, or of their quoted forms for strings
// and bytes.
std::string TKestrixCommand::statement(bool noBackslashEscapes) const {
  std::vector<std::string> quotedValues;
  quotedValues.reserve(parameters_.size());  // no reallocation: views into it stay valid
  std::vector<std::optional<std::string_view>> literals;
  literals.reserve(parameters_.size());
  for (const TMySQLParameter& p : parameters_) {
    if (p.nullIndicator != 0) {
      literals.push_back(std::nullopt);
    } else if (p.quoteAtExecution) {
      // Quoting happens here on each call, so the escaping follows this call's noBackslashEscapes
      // rather than the state at setParameter.
      quotedValues.push_back(quoteBytes(p.text, noBackslashEscapes));
      literals.push_back(std::string_view(quotedValues.back()));
    } else {
      literals.push_back(std::string_view(p.text));
    }
  }
  return substituteMarkers(sql_, literals);
}

dbx::SQLResult TKestrixCommand::execute(dbx::ISQLCursor** cursor) noexcept try {
  error_.clear();
  if (sql_.empty()) return error_.fail(dbx::DBXERR_INVALIDPARAM, "Empty query to execute.");
  // The session's NO_BACKSLASH_ESCAPES state is read at this moment, and it decides how string and
  // byte values are quoted.
  return run(statement(connection_.session().noBackslashEscapes()), cursor);
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to execute: out of memory.");
}

dbx::SQLResult TKestrixCommand::executeImmediate(const char* sql, dbx::ISQLCursor** cursor) noexcept
    try {
  error_.clear();
  // The text goes to the server unchanged: no markers are replaced, and unlike execute this path
  // does not refuse an empty text.
  return run(orEmpty(sql), cursor);
} catch (...) {
  return error_.fail(dbx::DBXERR_DRIVERERROR, "Failed to execute: out of memory.");
}

dbx::SQLResult TKestrixCommand::run(std::string_view sql, dbx::ISQLCursor** cursor) {
  TBackendSession& session = connection_.session();
  std::unique_ptr<TBackendResult> result;
  if (!session.query(sql, result)) {
    return sessionFailure(error_, "Failed to query the server.", session);
  }
  // The new cursor takes ownership of the result and is handed to the caller. When the statement
  // has no result set, or cursor is null, *cursor is left as it was.
  if (result && cursor) *cursor = new TKestrixCursor(std::move(result), variant_, clientIs41_);
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixCommand::getNextCursor(dbx::ISQLCursor** cursor) noexcept {
  error_.clear();
  // One statement offers at most one result set, so there is never a next cursor.
  if (cursor) *cursor = nullptr;
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixCommand::getRowsAffected(uint32_t* rows) noexcept {
  error_.clear();
  // The cast cuts the session's count to 32 bits.
  if (rows) *rows = uint32_t(connection_.session().affectedRows());
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixCommand::close() noexcept {
  error_.clear();
  // After close, execute fails with the empty-query error until prepare is called again.
  parameters_.clear();
  sql_.clear();
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixCommand::SetOption(dbx::TSQLCommandOption option, intptr_t value) noexcept {
  return setOptionFrame(error_, [&] { return setOption(option, value); });
}

// Options that leave the switch by break are stored and succeed. Those that return early are
// either accepted and ignored (rowset and blob size) or refused.
dbx::SQLResult TKestrixCommand::setOption(dbx::TSQLCommandOption option, intptr_t value) {
  switch (option) {
    case dbx::eCommRowsetSize:
    case dbx::eCommBlobSize:
      return dbx::DBXERR_NONE;
    case dbx::eCommStoredProc:
      // Only turning stored-procedure mode off is accepted.
      return value == 0 ? dbx::DBXERR_NONE : dbx::DBXERR_NOTSUPPORTED;
    case dbx::eCommQualifiedName:
      qualifiedName_ = optionString(value);
      break;
    case dbx::eCommCatalogName:
      catalogName_ = optionString(value);
      break;
    case dbx::eCommSchemaName:
      schemaName_ = optionString(value);
      break;
    case dbx::eCommObjectName:
      objectName_ = optionString(value);
      break;
    case dbx::eCommQuotedObjectName:
      // The name is stored without its quotes, which are stripped with the connection's quote
      // character. getOption quotes it again when it is read.
      objectName_ = unquotedObjectName(optionString(value), connection_.quoteChar());
      break;
    case dbx::eCommBlockRead:
    case dbx::eCommBlockWrite:
    case dbx::eCommParamCount:
    case dbx::eCommNativeHandle:
    case dbx::eCommCursorName:
      return dbx::DBXERR_NOTSUPPORTED;
    default:
      return invalidOption(error_, "ISQLCommand.SetOption", int(option));
  }
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixCommand::GetOption(dbx::TSQLCommandOption option, void* value,
                                          int16_t maxLength, int16_t* length) noexcept {
  return getOptionFrame(error_, value, [&] { return getOption(option, value, maxLength, length); });
}

// Every answer here is fixed except the parameter count and the names stored by setOption. The
// qualified name can be set but not read back.
dbx::SQLResult TKestrixCommand::getOption(dbx::TSQLCommandOption option, void* value,
                                          int16_t maxLength, int16_t* length) {
  switch (option) {
    case dbx::eCommRowsetSize:
    case dbx::eCommBlobSize:
      putInt32(0, value, length);
      break;
    case dbx::eCommBlockRead:
    case dbx::eCommBlockWrite:
    case dbx::eCommStoredProc:
      putBool(false, value, length);
      break;
    case dbx::eCommParamCount:
      putInt32(int32_t(parameters_.size()), value, length);
      break;
    case dbx::eCommNativeHandle:
      putPointer(nullptr, value, length);
      break;
    case dbx::eCommCursorName:
      putString("", value, maxLength, length);
      break;
    case dbx::eCommCatalogName:
      putString(catalogName_, value, maxLength, length);
      break;
    case dbx::eCommSchemaName:
      putString(schemaName_, value, maxLength, length);
      break;
    case dbx::eCommObjectName:
      putString(objectName_, value, maxLength, length);
      break;
    case dbx::eCommQuotedObjectName:
      putString(quotedObjectName(objectName_, connection_.quoteChar()), value, maxLength, length);
      break;
    case dbx::eCommQualifiedName:
      return dbx::DBXERR_NOTSUPPORTED;
    default:
      return invalidOption(error_, "ISQLCommand.GetOption", int(option));
  }
  return dbx::DBXERR_NONE;
}

}  // namespace kestrix

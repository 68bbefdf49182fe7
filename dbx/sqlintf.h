// The driver interfaces of the database-framework layer: what a driver library
// (libkestrix.so) implements and what dbx::Connection / dbx::Query call. Every
// method returns a 16-bit SQLResult and never throws; the words of a failure stay on
// the object until getErrorMessage delivers them. One object graph (a connection and
// what it made) serves one thread at a time.
//
// Objects are reference counted: the first three virtual slots of every interface
// are QueryInterface, AddRef and Release; the operations follow in the order the
// framework defines. A new object handed out through an out pointer carries one
// reference, which the receiver owns and gives back with Release().
//
// Strings are NUL-terminated byte strings in the server's character set. Option
// values that are strings travel through the intptr_t value of SetOption as a
// `const char*`; GetOption writes into the caller's buffer (strings NUL-terminated,
// at most maxLength characters; booleans as int16_t -1/0; numbers as int32_t).
#pragma once

#include <cstdint>

namespace dbx {

// ---------------------------------------------------------------------------------
// Result codes

using SQLResult = uint16_t;

inline constexpr SQLResult DBXERR_NONE = 0;
inline constexpr SQLResult DBXERR_WARNING = 1;
inline constexpr SQLResult DBXERR_NOMEMORY = 2;
inline constexpr SQLResult DBXERR_INVALIDFLDTYPE = 3;
inline constexpr SQLResult DBXERR_INVALIDHNDL = 4;
inline constexpr SQLResult DBXERR_NOTSUPPORTED = 5;
inline constexpr SQLResult DBXERR_INVALIDTIME = 6;
inline constexpr SQLResult DBXERR_INVALIDXLATION = 7;  // value cannot be converted (BCD exponent)
inline constexpr SQLResult DBXERR_OUTOFRANGE = 8;
inline constexpr SQLResult DBXERR_INVALIDPARAM = 9;  // nil buffer, empty query
inline constexpr SQLResult DBXERR_EOF = 10;          // cursor: no more rows
inline constexpr SQLResult DBXERR_SQLPARAMNOTSET = 11;
inline constexpr SQLResult DBXERR_INVALIDUSRPASS = 12;
inline constexpr SQLResult DBXERR_INVALIDPRECISION = 13;
inline constexpr SQLResult DBXERR_INVALIDLEN = 14;
inline constexpr SQLResult DBXERR_INVALIDTXNISOLEVEL = 15;
inline constexpr SQLResult DBXERR_NOTIMPLEMENT = 27;
inline constexpr SQLResult DBXERR_NODATA = 100;
inline constexpr SQLResult DBXERR_SQLERROR = 101;
// The driver's own error: its words are in the object's error text.
inline constexpr SQLResult DBXERR_DRIVERERROR = 256;

// ---------------------------------------------------------------------------------
// Options (ordinals are part of the interface)

enum TSQLDriverOption : int32_t {
  eDrvBlobSize = 0,
  eDrvCallBack = 1,
  eDrvCallBackInfo = 2,
  eDrvRestrict = 3,
};

enum TSQLConnectionOption : int32_t {
  eConnAutoCommit = 0,
  eConnBlockingMode = 1,
  eConnBlobSize = 2,
  eConnRoleName = 3,
  eConnWaitOnLocks = 4,
  eConnCommitRetain = 5,
  eConnTxnIsoLevel = 6,
  eConnNativeHandle = 7,
  eConnServerVersion = 8,
  eConnCallBack = 9,
  eConnHostName = 10,
  eConnDatabaseName = 11,
  eConnCallBackInfo = 12,
  eConnObjectMode = 13,
  eConnMaxActiveComm = 14,
  eConnServerCharSet = 15,
  eConnSqlDialect = 16,
  eConnRollbackRetain = 17,
  eConnObjectQuoteChar = 18,
  eConnConnectionName = 19,
  eConnOSAuthentication = 20,
  eConnSupportsTransaction = 21,
  eConnMultipleTransaction = 22,
  eConnServerPort = 23,
  eConnOnLine = 24,
  eConnTrimChar = 25,
  eConnQualifiedName = 26,
  eConnCatalogName = 27,
  eConnSchemaName = 28,
  eConnObjectName = 29,
  eConnQuotedObjectName = 30,
  eConnCustomInfo = 31,
  eConnTimeOut = 32,
  // Kestrix's own (read only): whether the session's sql_mode holds
  // NO_BACKSLASH_ESCAPES, from the status flags of the server's last reply (a boolean
  // like eConnSupportsTransaction). Other drivers refuse it.
  eConnNoBackslashEscapes = 0x4B01,
};

enum TSQLCommandOption : int32_t {
  eCommRowsetSize = 0,
  eCommBlobSize = 1,
  eCommBlockRead = 2,
  eCommBlockWrite = 3,
  eCommParamCount = 4,
  eCommNativeHandle = 5,
  eCommCursorName = 6,
  eCommStoredProc = 7,
  eCommSQLDialect = 8,
  eCommTransactionID = 9,
  eCommPackageName = 10,
  eCommTrimChar = 11,
  eCommQualifiedName = 12,
  eCommCatalogName = 13,
  eCommSchemaName = 14,
  eCommObjectName = 15,
  eCommQuotedObjectName = 16,
};

enum TSQLCursorOption : int32_t {
  eCurObjectAttrName = 0,
  eCurObjectTypeName = 1,
  eCurParentFieldID = 2,
};

enum TSQLMetaDataOption : int32_t {
  eMetaCatalogName = 0,
  eMetaSchemaName = 1,
  eMetaDatabaseName = 2,
  eMetaDatabaseVersion = 3,
  eMetaTransactionIsoLevel = 4,
  eMetaSupportsTransaction = 5,
  eMetaMaxObjectNameLength = 6,
  eMetaMaxColumnsInTable = 7,
  eMetaMaxColumnsInSelect = 8,
  eMetaMaxRowSize = 9,
  eMetaMaxSQLLength = 10,
  eMetaObjectQuoteChar = 11,
  eMetaSQLEscapeChar = 12,
  eMetaProcSupportsCursor = 13,
  eMetaProcSupportsCursors = 14,
  eMetaSupportsTransactions = 15,
};

// Object kinds of ISQLMetaData::getObjectList.
enum TSQLObjectType : int32_t {
  eObjTypeDatabase = 0,
  eObjTypeDataType = 1,
  eObjTypeTable = 2,
  eObjTypeView = 3,
  eObjTypeSynonym = 4,
  eObjTypeProcedure = 5,
  eObjTypeUser = 6,
  eObjTypeRole = 7,
  eObjTypeUDT = 8,
  eObjTypePackage = 9,
};

// Flag sets of getTables, getColumns, getIndices (and the metadata cursors' values).
inline constexpr uint32_t eSQLTable = 1, eSQLView = 2, eSQLSystemTable = 4, eSQLSynonym = 8,
                          eSQLTempTable = 16, eSQLLocal = 32;
inline constexpr uint32_t eSQLRowId = 1, eSQLRowVersion = 2, eSQLAutoIncr = 4, eSQLDefault = 8;
inline constexpr uint32_t eSQLNonUnique = 1, eSQLUnique = 2, eSQLPrimaryKey = 4;

// Parameter direction of ISQLCommand::setParameter; drivers here accept paramIN only.
enum STMTParamType : int32_t {
  paramUNKNOWN = 0,
  paramIN = 1,
  paramOUT = 2,
  paramINOUT = 3,
  paramRET = 4,
};

// ---------------------------------------------------------------------------------
// Field types (logical types) and sub types

inline constexpr uint16_t fldUNKNOWN = 0;
inline constexpr uint16_t fldZSTRING = 1;  // NUL-terminated string
inline constexpr uint16_t fldDATE = 2;     // int32 day number, see kDateDelta
inline constexpr uint16_t fldBLOB = 3;     // bytes; sub type memo or binary
inline constexpr uint16_t fldBOOL = 4;
inline constexpr uint16_t fldINT16 = 5;
inline constexpr uint16_t fldINT32 = 6;
inline constexpr uint16_t fldFLOAT = 7;  // IEEE double
inline constexpr uint16_t fldBCD = 8;    // TBcd
inline constexpr uint16_t fldBYTES = 9;
inline constexpr uint16_t fldTIME = 10;       // int32 milliseconds since midnight
inline constexpr uint16_t fldTIMESTAMP = 11;  // double: day number * kMSecsPerDay + ms of day
inline constexpr uint16_t fldUINT16 = 12;
inline constexpr uint16_t fldUINT32 = 13;
inline constexpr uint16_t fldFLOATIEEE = 14;  // 80-bit float
inline constexpr uint16_t fldVARBYTES = 15;
inline constexpr uint16_t fldLOCKINFO = 16;
inline constexpr uint16_t fldCURSOR = 17;
inline constexpr uint16_t fldINT64 = 18;
inline constexpr uint16_t fldUINT64 = 19;
inline constexpr uint16_t fldADT = 20;
inline constexpr uint16_t fldARRAY = 21;
inline constexpr uint16_t fldREF = 22;
inline constexpr uint16_t fldTABLE = 23;
inline constexpr uint16_t fldDATETIME = 24;  // SQL time stamp: TSQLTimeStamp
inline constexpr uint16_t fldFMTBCD = 25;    // formatted BCD: TBcd
inline constexpr uint16_t MAXLOGFLDTYPES = 26;

inline constexpr uint16_t fldstNONE = 0;
inline constexpr uint16_t fldstPASSWORD = 1;
inline constexpr uint16_t fldstMONEY = 21;
inline constexpr uint16_t fldstMEMO = 22;
inline constexpr uint16_t fldstBINARY = 23;
inline constexpr uint16_t fldstFMTMEMO = 24;
inline constexpr uint16_t fldstOLEOBJ = 25;
inline constexpr uint16_t fldstGRAPHIC = 26;
inline constexpr uint16_t fldstDBSOLEOBJ = 27;
inline constexpr uint16_t fldstTYPEDBINARY = 28;
inline constexpr uint16_t fldstAUTOINC = 29;
inline constexpr uint16_t fldstACCOLEOBJ = 30;
inline constexpr uint16_t fldstFIXED = 31;
inline constexpr uint16_t fldstUNICODE = 32;
inline constexpr uint16_t fldstHMEMO = 33;
inline constexpr uint16_t fldstHBINARY = 34;

// ---------------------------------------------------------------------------------
// Records

// Transaction isolation levels (connection option eConnTxnIsoLevel, TTransactionDesc).
enum TTransIsolationLevel : int32_t {
  xilREADCOMMITTED = 0,
  xilREPEATABLEREAD = 1,
  xilDIRTYREAD = 2,
  xilCUSTOM = 3,
};

// Handed to beginTransaction/commit/rollback; drivers here read only isolationLevel.
struct TTransactionDesc {
  uint32_t transactionID = 0;
  uint32_t globalID = 0;
  TTransIsolationLevel isolationLevel = xilREADCOMMITTED;
  uint32_t customIsolation = 0;
};

// fldDATETIME value, 16 bytes.
struct TSQLTimeStamp {
  int16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint32_t fractions = 0;  // milliseconds
};
static_assert(sizeof(TSQLTimeStamp) == 16);

// fldBCD / fldFMTBCD value, 34 bytes: precision = number of digits; signSpecialPlaces
// = 0x80 when negative plus the digits after the point (low 6 bits); fraction = the
// digits packed two per byte, first digit in the high half.
struct TBcd {
  uint8_t precision = 0;
  uint8_t signSpecialPlaces = 0;
  uint8_t fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);

// Date encoding: day 1 is 1 January 0001 (proleptic Gregorian), kDateDelta is
// 30 December 1899. fldTIMESTAMP values are days * 86400000 + milliseconds of the day.
inline constexpr int32_t kDateDelta = 693594;
inline constexpr int64_t kMSecsPerDay = 86400000;

// Day number of a calendar date (no range check; any proleptic Gregorian date).
constexpr int32_t encodeDate(int year, unsigned month, unsigned day) {
  // Days from civil (H. Hinnant's algorithm), shifted so that 0001-01-01 is day 1.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int32_t>(doe) - 719468 + 719163;
}

struct CivilDate {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
};

// Calendar date of a day number (inverse of encodeDate).
constexpr CivilDate decodeDate(int32_t dayNumber) {
  const int64_t z = int64_t{dayNumber} - 719163 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}

static_assert(encodeDate(1899, 12, 30) == kDateDelta);
static_assert(encodeDate(1, 1, 1) == 1);
static_assert(decodeDate(kDateDelta).year == 1899 && decodeDate(kDateDelta).day == 30);

// ---------------------------------------------------------------------------------
// Interfaces

// Interface identities for QueryInterface.
enum class InterfaceId : uint16_t {
  Unknown = 0,
  Driver = 1,
  Connection = 2,
  Command = 3,
  Cursor = 4,
  MetaData = 5,
};

// The three reference-counting slots every interface starts with. Implementations
// delete themselves when Release brings the count to zero (they are final classes).
class ISQLUnknown {
 public:
  // On success stores an AddRef'ed pointer of the asked interface in *object and gives
  // 0; else stores nullptr and gives DBXERR_NOTSUPPORTED.
  virtual SQLResult QueryInterface(InterfaceId id, void** object) noexcept = 0;
  // Adds a reference; gives the new count.
  virtual uint32_t AddRef() noexcept = 0;
  // Drops a reference, destroying the object at zero; gives the new count.
  virtual uint32_t Release() noexcept = 0;

 protected:
  ~ISQLUnknown() = default;
};

class ISQLCursor;
class ISQLCommand;
class ISQLMetaData;
class ISQLConnection;

class ISQLDriver : public ISQLUnknown {
 public:
  // 1. New connection with the driver's variant in *connection (nullptr + 256 on failure).
  virtual SQLResult getSQLConnection(ISQLConnection** connection) noexcept = 0;
  // 2. Stores a driver option; unknown options give 5.
  virtual SQLResult SetOption(TSQLDriverOption option, intptr_t value) noexcept = 0;
  // 3. Writes a driver option into value (int32_t); unknown options give 5.
  virtual SQLResult GetOption(TSQLDriverOption option, void* value, int16_t maxLength,
                              int16_t* length) noexcept = 0;

 protected:
  ~ISQLDriver() = default;
};

class ISQLConnection : public ISQLUnknown {
 public:
  // 1. Opens the session: serverName = database, then user and password; 0 or 256.
  virtual SQLResult connect(const char* serverName, const char* userName,
                            const char* password) noexcept = 0;
  // 2. Closes the session; 256 when not connected.
  virtual SQLResult disconnect() noexcept = 0;
  // 3. New command on this session in *command; only while connected, else 256.
  virtual SQLResult getSQLCommand(ISQLCommand** command) noexcept = 0;
  // 4. New metadata object on this session in *metaData; only while connected, else 256.
  virtual SQLResult getSQLMetaData(ISQLMetaData** metaData) noexcept = 0;
  // 5. Sets a connection option (strings as const char* in value); 5 when not supported.
  virtual SQLResult SetOption(TSQLConnectionOption option, intptr_t value) noexcept = 0;
  // 6. Reads a connection option into the caller's buffer; 5 when not supported.
  virtual SQLResult GetOption(TSQLConnectionOption option, void* value, int16_t maxLength,
                              int16_t* length) noexcept = 0;
  // 7. Starts a transaction (applies desc->isolationLevel first when it differs).
  virtual SQLResult beginTransaction(const TTransactionDesc* desc) noexcept = 0;
  // 8. Commits the session's transaction; 256 when not connected or refused.
  virtual SQLResult commit(const TTransactionDesc* desc) noexcept = 0;
  // 9. Rolls the session's transaction back; 0 when not connected.
  virtual SQLResult rollback(const TTransactionDesc* desc) noexcept = 0;
  // 10. Copies the error text and its NUL into error, clears it. Writes no more than
  //     getErrorMessageLen reported plus the NUL (callers size the buffer from it).
  virtual SQLResult getErrorMessage(char* error) noexcept = 0;
  // 11. Length in bytes of the error text, without the NUL.
  virtual SQLResult getErrorMessageLen(int16_t* length) noexcept = 0;

 protected:
  ~ISQLConnection() = default;
};

class ISQLCommand : public ISQLUnknown {
 public:
  // 1. Sets a command option; 5 when not supported.
  virtual SQLResult SetOption(TSQLCommandOption option, intptr_t value) noexcept = 0;
  // 2. Reads a command option into the caller's buffer; 5 when not supported.
  virtual SQLResult GetOption(TSQLCommandOption option, void* value, int16_t maxLength,
                              int16_t* length) noexcept = 0;
  // 3. Binds input parameter number (1-based) from buffer; nullIndicator != 0 = NULL.
  //    The value is copied (rendered) at once; 3 for unsupported types, 256 for a bad
  //    number or direction.
  virtual SQLResult setParameter(uint16_t parameterNumber, uint16_t childPosition,
                                 STMTParamType paramType, uint16_t logicalType, uint16_t subType,
                                 int32_t precision, int32_t scale, uint32_t length,
                                 const void* buffer, int32_t nullIndicator) noexcept = 0;
  // 4. Output parameters: not supported here (5).
  virtual SQLResult getParameter(uint16_t parameterNumber, uint16_t childPosition, void* value,
                                 int32_t length, int32_t* isBlank) noexcept = 0;
  // 5. Stores the SQL text ("?" markers) and resets paramCount parameters to NULL.
  virtual SQLResult prepare(const char* sql, uint16_t paramCount) noexcept = 0;
  // 6. Runs the prepared text; a result set comes back as a new cursor in *cursor
  //    (left untouched when the statement returns no rows). 9 for an empty text.
  virtual SQLResult execute(ISQLCursor** cursor) noexcept = 0;
  // 7. Runs sql as given (no parameters); otherwise like execute.
  virtual SQLResult executeImmediate(const char* sql, ISQLCursor** cursor) noexcept = 0;
  // 8. Next result set: always none here (*cursor = nullptr, 0).
  virtual SQLResult getNextCursor(ISQLCursor** cursor) noexcept = 0;
  // 9. Rows affected by the session's last statement.
  virtual SQLResult getRowsAffected(uint32_t* rows) noexcept = 0;
  // 10. Forgets SQL text and parameters.
  virtual SQLResult close() noexcept = 0;
  // 11. Copies the error text and its NUL into error, clears it.
  virtual SQLResult getErrorMessage(char* error) noexcept = 0;
  // 12. Length in bytes of the error text.
  virtual SQLResult getErrorMessageLen(int16_t* length) noexcept = 0;

 protected:
  ~ISQLCommand() = default;
};

// Columns are numbered from 1. Value getters set *isBlank (true for NULL, writing a
// zero value) and give 9 for a nil value buffer, 256 for an invalid column.
class ISQLCursor : public ISQLUnknown {
 public:
  // 1. Cursor options are read-only: 5.
  virtual SQLResult SetOption(TSQLCursorOption option, intptr_t value) noexcept = 0;
  // 2. 5 with a text naming the option.
  virtual SQLResult GetOption(TSQLCursorOption option, void* value, int16_t maxLength,
                              int16_t* length) noexcept = 0;
  // 3. Copies the error text and its NUL into error, clears it.
  virtual SQLResult getErrorMessage(char* error) noexcept = 0;
  // 4. Length in bytes of the error text.
  virtual SQLResult getErrorMessageLen(int16_t* length) noexcept = 0;
  // 5. Number of columns.
  virtual SQLResult getColumnCount(uint16_t* columns) noexcept = 0;
  // 6. Length of the column's name without NUL.
  virtual SQLResult getColumnNameLength(uint16_t column, uint16_t* length) noexcept = 0;
  // 7. Copies the column's name and a NUL (buffer sized from getColumnNameLength + 1).
  virtual SQLResult getColumnName(uint16_t column, char* name) noexcept = 0;
  // 8. Logical type (fld*) and sub type (fldst*) of the column.
  virtual SQLResult getColumnType(uint16_t column, uint16_t* type, uint16_t* subType) noexcept = 0;
  // 9. Buffer size a value of the column needs (strings: longest value + 1).
  virtual SQLResult getColumnLength(uint16_t column, uint32_t* length) noexcept = 0;
  // 10. Declared length of the column.
  virtual SQLResult getColumnPrecision(uint16_t column, int16_t* precision) noexcept = 0;
  // 11. Decimals of the column.
  virtual SQLResult getColumnScale(uint16_t column, int16_t* scale) noexcept = 0;
  // 12.-16. Column attributes.
  virtual SQLResult isNullable(uint16_t column, bool* nullable) noexcept = 0;
  virtual SQLResult isAutoIncrement(uint16_t column, bool* autoIncrement) noexcept = 0;
  virtual SQLResult isReadOnly(uint16_t column, bool* readOnly) noexcept = 0;
  virtual SQLResult isSearchable(uint16_t column, bool* searchable) noexcept = 0;
  virtual SQLResult isBlobSizeExact(uint16_t column, bool* exact) noexcept = 0;
  // 17. Moves to the first, then the following row; DBXERR_EOF after the last.
  virtual SQLResult next() noexcept = 0;
  // 18. The value's bytes and a NUL (buffer sized from getColumnLength).
  virtual SQLResult getString(uint16_t column, char* value, bool* isBlank) noexcept = 0;
  // 19. int16_t.
  virtual SQLResult getShort(uint16_t column, void* value, bool* isBlank) noexcept = 0;
  // 20. int32_t (low 32 bits of the value).
  virtual SQLResult getLong(uint16_t column, void* value, bool* isBlank) noexcept = 0;
  // 21. double.
  virtual SQLResult getDouble(uint16_t column, void* value, bool* isBlank) noexcept = 0;
  // 22. TBcd; 7 for a text in exponent form.
  virtual SQLResult getBcd(uint16_t column, void* value, bool* isBlank) noexcept = 0;
  // 23. TSQLTimeStamp.
  virtual SQLResult getTimeStamp(uint16_t column, void* value, bool* isBlank) noexcept = 0;
  // 24. int32_t milliseconds since midnight.
  virtual SQLResult getTime(uint16_t column, void* value, bool* isBlank) noexcept = 0;
  // 25. int32_t day number (kDateDelta encoding).
  virtual SQLResult getDate(uint16_t column, void* value, bool* isBlank) noexcept = 0;
  // 26. Not supported here: 256.
  virtual SQLResult getBytes(uint16_t column, void* value, bool* isBlank) noexcept = 0;
  // 27. Byte length of the value.
  virtual SQLResult getBlobSize(uint16_t column, uint32_t* length, bool* isBlank) noexcept = 0;
  // 28. Copies length bytes of the value (length <= getBlobSize).
  virtual SQLResult getBlob(uint16_t column, void* value, bool* isBlank,
                            uint32_t length) noexcept = 0;

 protected:
  ~ISQLCursor() = default;
};

class ISQLMetaData : public ISQLUnknown {
 public:
  // 1. Stores catalog or schema name (const char*); other options give 5.
  virtual SQLResult SetOption(TSQLMetaDataOption option, intptr_t value) noexcept = 0;
  // 2. Reads a metadata option into the caller's buffer; 5 when not supported.
  virtual SQLResult GetOption(TSQLMetaDataOption option, void* value, int16_t maxLength,
                              int16_t* length) noexcept = 0;
  // 3. Cursor over databases, tables or users.
  virtual SQLResult getObjectList(TSQLObjectType objectType, ISQLCursor** cursor) noexcept = 0;
  // 4. Cursor over tables matching the pattern (flags eSQLTable...).
  virtual SQLResult getTables(const char* tableName, uint32_t tableType,
                              ISQLCursor** cursor) noexcept = 0;
  // 5. Not supported here: 5.
  virtual SQLResult getProcedures(const char* procedureName, uint32_t procType,
                                  ISQLCursor** cursor) noexcept = 0;
  // 6. Cursor over a table's columns (flags eSQLRowId...).
  virtual SQLResult getColumns(const char* tableName, const char* columnName, uint32_t colType,
                               ISQLCursor** cursor) noexcept = 0;
  // 7. Not supported here: 5.
  virtual SQLResult getProcedureParams(const char* procName, const char* paramName,
                                       ISQLCursor** cursor) noexcept = 0;
  // 8. Cursor over a table's indices (flags eSQLNonUnique...).
  virtual SQLResult getIndices(const char* tableName, uint32_t indexType,
                               ISQLCursor** cursor) noexcept = 0;
  // 9. Copies the error text and its NUL into error, clears it.
  virtual SQLResult getErrorMessage(char* error) noexcept = 0;
  // 10. Length in bytes of the error text.
  virtual SQLResult getErrorMessageLen(int16_t* length) noexcept = 0;

 protected:
  ~ISQLMetaData() = default;
};

// ---------------------------------------------------------------------------------
// Library exports

extern "C" {
// getSQLDriverKestrix / ...E / ...L: a fresh driver in *driver (one reference); both
// names are ignored by drivers that need no vendor library. 0, or 256 on failure.
typedef SQLResult (*GetSQLDriverFunc)(const char* vendorLib, const char* resourceFile,
                                      ISQLDriver** driver);
// UnloadMysqlLibrary: -1 when the embedded server library is no longer loaded, else 0.
typedef int16_t (*UnloadMysqlLibraryFunc)();
}

}  // namespace dbx

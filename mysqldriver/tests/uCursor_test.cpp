// The cursor over real result sets of the private MariaDB: column descriptions by the
// type and size tables, the walk over the rows, and every getter's conversion.
#include "uCursor.h"

#include <cstring>

#include "kxtest.h"
#include "uTools.h"

namespace kestrix::test {
namespace {

// The server setup runs first. When it skipped the test or failed fatally, connect is not
// attempted.
class CursorTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(connect(), 0) << errorOf(connection.get());
  }
};

// Each case gives the expected type, subtype and size of one column in table order, and the column
// count must equal the case count. String and blob sizes come from the longest value in the result
// plus one: 'twelve chars' gives 13, 'xyz' gives 4, and a column holding only NULL gives 1.
TEST_F(CursorTest, ColumnTypesAndSizesOfRealColumns) {
  exec(
      "CREATE TEMPORARY TABLE kxdrv_cur_types ("
      " a BIGINT, b DECIMAL(7,2), c TINYINT UNSIGNED, d SMALLINT,"
      " e INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, f MEDIUMINT, g DOUBLE, h FLOAT,"
      " i TIMESTAMP NULL, j DATETIME, k DATE, l TIME, m YEAR,"
      " n VARCHAR(40), o CHAR(3), p TEXT, q BLOB, r ENUM('x','yy'), s VARBINARY(9),"
      " t DOUBLE, KEY (t))");
  exec(
      "INSERT INTO kxdrv_cur_types (n, o, p, q, r) VALUES ('twelve chars', 'ab', 'xyz', 'bb', "
      "'yy')");
  auto cursor = open("SELECT * FROM kxdrv_cur_types");
  ASSERT_TRUE(cursor);
  struct Case {
    uint16_t type, sub;
    uint32_t size;
    const char* why;
  } cases[] = {
      {dbx::fldBCD, 0, 34, "BIGINT"},
      {dbx::fldBCD, 0, 34, "DECIMAL, sent as NEWDECIMAL"},
      {dbx::fldUINT16, 0, 2, "TINYINT UNSIGNED"},
      {dbx::fldINT16, 0, 2, "SMALLINT"},
      {dbx::fldUINT32, dbx::fldstAUTOINC, 4, "INT UNSIGNED AUTO_INCREMENT"},
      {dbx::fldINT32, 0, 4, "MEDIUMINT"},
      {dbx::fldFLOAT, 0, 8, "DOUBLE"},
      {dbx::fldFLOAT, 0, 8, "FLOAT"},
      {dbx::fldDATETIME, 0, 16, "TIMESTAMP"},
      {dbx::fldDATETIME, 0, 16, "DATETIME"},
      {dbx::fldDATE, 0, 4, "DATE"},
      {dbx::fldTIME, 0, 4, "TIME"},
      {dbx::fldUINT32, 0, 4, "YEAR (the server flags it unsigned)"},
      {dbx::fldZSTRING, 0, 13, "VARCHAR: longest value + 1"},
      {dbx::fldZSTRING, 0, 3, "CHAR"},
      {dbx::fldBLOB, dbx::fldstMEMO, 4, "TEXT"},
      {dbx::fldBLOB, dbx::fldstBINARY, 3, "BLOB"},
      {dbx::fldZSTRING, 0, 3, "ENUM"},
      {dbx::fldZSTRING, 0, 1, "VARBINARY, NULL only"},
      {dbx::fldFLOAT, 0, 8, "DOUBLE with a key"},
  };
  uint16_t count = 0;
  ASSERT_EQ(cursor->getColumnCount(&count), 0);
  ASSERT_EQ(count, std::size(cases));
  for (uint16_t col = 1; col <= count; ++col) {
    const Case& c = cases[col - 1];
    uint16_t type = 99, sub = 99;
    uint32_t size = 0;
    ASSERT_EQ(cursor->getColumnType(col, &type, &sub), 0);
    ASSERT_EQ(cursor->getColumnLength(col, &size), 0);
    EXPECT_EQ(type, c.type) << c.why;
    EXPECT_EQ(sub, c.sub) << c.why;
    EXPECT_EQ(size, c.size) << c.why;
  }
  // Column 5 is the auto-increment primary key and is NOT NULL. Column 14 is nullable. Columns 7
  // and 20 are both DOUBLE, and only the key on column 20 makes it not searchable.
  bool flag = false;
  EXPECT_EQ(cursor->isAutoIncrement(5, &flag), 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(cursor->isNullable(5, &flag), 0);
  EXPECT_FALSE(flag);
  EXPECT_EQ(cursor->isNullable(14, &flag), 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(cursor->isSearchable(20, &flag), 0);
  EXPECT_FALSE(flag) << "a DOUBLE with a key";
  EXPECT_EQ(cursor->isSearchable(7, &flag), 0);
  EXPECT_TRUE(flag) << "a DOUBLE without a key";
  EXPECT_EQ(cursor->isReadOnly(1, &flag), 0);
  EXPECT_FALSE(flag);
  EXPECT_EQ(cursor->isBlobSizeExact(1, &flag), 0);
  EXPECT_TRUE(flag);
  // The precision of MEDIUMINT is its display width. The scale of DECIMAL(7,2) is 2.
  int16_t precision = 0, scale = 0;
  EXPECT_EQ(cursor->getColumnPrecision(6, &precision), 0);
  EXPECT_EQ(precision, 9) << "MEDIUMINT's display width";
  EXPECT_EQ(cursor->getColumnScale(2, &scale), 0);
  EXPECT_EQ(scale, 2);
  uint16_t nameLength = 0;
  char name[8];
  EXPECT_EQ(cursor->getColumnNameLength(14, &nameLength), 0);
  EXPECT_EQ(nameLength, 1);
  EXPECT_EQ(cursor->getColumnName(14, name), 0);
  EXPECT_STREQ(name, "n");
}

// A result with no rows still describes its columns: the VARCHAR size is 0 plus 1. Repeated next()
// calls keep returning EOF.
TEST_F(CursorTest, EmptyResult) {
  exec("CREATE TEMPORARY TABLE kxdrv_cur_empty (v VARCHAR(30))");
  auto cmd = command();
  Ref<dbx::ISQLCursor> cursor;
  ASSERT_EQ(cmd->executeImmediate("SELECT v FROM kxdrv_cur_empty", cursor.out()), 0);
  ASSERT_TRUE(cursor);
  uint32_t size = 0;
  EXPECT_EQ(cursor->getColumnLength(1, &size), 0);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(cursor->next(), dbx::DBXERR_EOF);
  EXPECT_EQ(cursor->next(), dbx::DBXERR_EOF);
}

// Here next() is called before each read, and the three rows come out in order. Once the rows are
// exhausted, next() stays at EOF.
TEST_F(CursorTest, WalkOverRows) {
  auto cmd = command();
  Ref<dbx::ISQLCursor> cursor;
  ASSERT_EQ(cmd->executeImmediate("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3", cursor.out()),
            0);
  std::vector<int32_t> seen;
  while (cursor->next() == 0) {
    int32_t v = 0;
    bool blank = true;
    ASSERT_EQ(cursor->getLong(1, &v, &blank), 0);
    seen.push_back(v);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(cursor->next(), dbx::DBXERR_EOF);
}

// The struct is filled with 0xee first, so any byte the getter did not write shows up. Precision
// counts the digits, which are packed two per byte. The sign sets 0x80 in signSpecialPlaces, and
// the low bits hold the decimal places. So -123.45 gives precision 5, 0x82 and 12 34 50, while
// 0.00 gives precision 3, 0x02 and 00 00.
TEST_F(CursorTest, BcdValues) {
  auto cursor = open(
      "SELECT CAST(42 AS SIGNED), CAST(-123.45 AS DECIMAL(6,2)), '1.5e3', "
      "CAST(0 AS DECIMAL(4,2)), NULL");
  ASSERT_TRUE(cursor);
  struct Case {
    uint16_t column;
    dbx::SQLResult result;
    int precision, signPlaces;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {1, 0, 2, 0, {0x42}},
      {2, 0, 5, 0x82, {0x12, 0x34, 0x50}},
      {3, dbx::DBXERR_INVALIDXLATION, 0, 0, {}},
      {4, 0, 3, 0x02, {0x00, 0x00}},
      {5, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    dbx::TBcd b;
    std::memset(static_cast<void*>(&b), 0xee, sizeof b);
    bool blank = true;
    EXPECT_EQ(cursor->getBcd(c.column, &b, &blank), c.result) << c.column;
    EXPECT_EQ(b.precision, c.precision) << c.column;
    EXPECT_EQ(b.signSpecialPlaces, c.signPlaces) << c.column;
    // All 32 fraction bytes are checked: any byte past the digits must be zero, and on failure or
    // NULL the whole struct is zero.
    for (size_t i = 0; i < 32; ++i) {
      EXPECT_EQ(b.fraction[i], i < c.bytes.size() ? c.bytes[i] : 0) << c.column << " byte " << i;
    }
    EXPECT_EQ(blank, c.column == 5) << c.column;
    // An error text is present exactly when the result is not 0.
    EXPECT_EQ(errorOf(cursor.get()).empty(), c.result == 0) << "a failure comes with a text";
  }
}

// Unsigned values keep their bits in the signed outputs: 65535 reads as int16 -1, and 4294967295
// reads as int32 -1. 70000 keeps only its low 16 bits.
TEST_F(CursorTest, IntegersAndDoubles) {
  auto cursor = open(
      "SELECT CAST(65535 AS UNSIGNED), 4294967295, -5, 'abc', NULL, '', 2.5, "
      "'x', 70000");
  ASSERT_TRUE(cursor);
  int16_t s = 0;
  int32_t l = 0;
  double d = 0;
  bool blank = true;
  EXPECT_EQ(cursor->getShort(1, &s, &blank), 0);
  EXPECT_EQ(uint16_t(s), 65535);
  EXPECT_FALSE(blank);
  EXPECT_EQ(cursor->getLong(2, &l, &blank), 0);
  EXPECT_EQ(uint32_t(l), 4294967295u);
  EXPECT_EQ(cursor->getLong(3, &l, &blank), 0);
  EXPECT_EQ(l, -5);
  EXPECT_EQ(cursor->getShort(9, &s, &blank), 0);
  EXPECT_EQ(s, int16_t(70000 & 0xffff)) << "stored as 16 bits";

  // l is preset to 77, so the reset to 0 on a failed conversion is visible.
  l = 77;
  EXPECT_EQ(cursor->getLong(4, &l, &blank), dbx::DBXERR_INVALIDXLATION);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(errorOf(cursor.get()), "Value \"abc\" of column \"4\" is not a number.");
  // An empty string is not a number either, and it is not blank.
  EXPECT_EQ(cursor->getShort(6, &s, &blank), dbx::DBXERR_INVALIDXLATION) << "empty string";
  EXPECT_FALSE(blank);
  l = 77;
  EXPECT_EQ(cursor->getLong(5, &l, &blank), 0);
  EXPECT_TRUE(blank);
  EXPECT_EQ(l, 0);
  // getDouble does not fail on text: 'x' gives 0.0 with result 0.
  EXPECT_EQ(cursor->getDouble(7, &d, &blank), 0);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(cursor->getDouble(8, &d, &blank), 0);
  EXPECT_EQ(d, 0.0) << "no error for an unreadable double";
}

// The blob's four bytes include zero bytes, so its size comes from the stored length and not from
// a terminator. getBlob with length 4 writes exactly four bytes and leaves buf[4] as 'z'.
TEST_F(CursorTest, StringsNullsAndBlobs) {
  exec("CREATE TEMPORARY TABLE kxdrv_cur_blob (b BLOB)");
  exec("INSERT INTO kxdrv_cur_blob VALUES (X'00FF0041'), (''), (NULL)");
  auto cursor = open("SELECT b, '', NULL FROM kxdrv_cur_blob");
  ASSERT_TRUE(cursor);
  char buf[16];
  bool blank = true;
  uint32_t size = 0;
  EXPECT_EQ(cursor->getBlobSize(1, &size, &blank), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_FALSE(blank);
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(cursor->getBlob(1, buf, &blank, 4), 0);
  EXPECT_EQ(std::string(buf, 5), std::string("\0\xff\0Az", 5));
  EXPECT_EQ(cursor->getBlob(1, buf, &blank, 1000), 0) << "never reads past the value";
  EXPECT_EQ(cursor->getString(2, buf, &blank), 0);
  EXPECT_FALSE(blank) << "an empty string is not NULL";
  EXPECT_STREQ(buf, "");
  // The buffer is pre-filled, so the NULL read must clear it to an empty string.
  std::strcpy(buf, "junk");
  EXPECT_EQ(cursor->getString(3, buf, &blank), 0);
  EXPECT_TRUE(blank);
  EXPECT_STREQ(buf, "");

  // Row 2 holds an empty blob, and row 3 holds NULL. Both report blank.
  ASSERT_EQ(cursor->next(), 0);
  EXPECT_EQ(cursor->getBlobSize(1, &size, &blank), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(blank) << "an empty blob counts as blank";
  ASSERT_EQ(cursor->next(), 0);
  EXPECT_EQ(cursor->getBlob(1, buf, &blank, 0), 0);
  EXPECT_TRUE(blank);
  EXPECT_EQ(cursor->next(), dbx::DBXERR_EOF);
}

// Size first, then the text, then the size again, row after row: every request sees
// the current row's value, never one of the row before.
TEST_F(CursorTest, SizeAndTextFollowTheCurrentRow) {
  exec("CREATE TEMPORARY TABLE kxdrv_cur_rows (i INT, t TEXT)");
  exec("INSERT INTO kxdrv_cur_rows VALUES (1, 'abc'), (2, NULL), (3, ''), (4, 'a longer text')");
  auto cursor = open("SELECT t FROM kxdrv_cur_rows ORDER BY i");
  ASSERT_TRUE(cursor);
  struct Row {
    const char* text;  // nullptr: NULL
  } rows[] = {{"abc"}, {nullptr}, {""}, {"a longer text"}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.text ? row.text : "NULL");
    const uint32_t expected = row.text ? uint32_t(std::strlen(row.text)) : 0;
    for (int pass = 0; pass < 2; ++pass) {
      uint32_t size = 99;
      bool blank = false;
      ASSERT_EQ(cursor->getBlobSize(1, &size, &blank), 0);
      EXPECT_EQ(size, expected);
      EXPECT_EQ(blank, expected == 0);
      char buf[32];
      std::strcpy(buf, "junk");
      ASSERT_EQ(cursor->getString(1, buf, &blank), 0);
      EXPECT_EQ(blank, row.text == nullptr);
      EXPECT_STREQ(buf, row.text ? row.text : "");
    }
    if (i + 1 < std::size(rows)) {
      ASSERT_EQ(cursor->next(), 0);
    }
  }
  EXPECT_EQ(cursor->next(), dbx::DBXERR_EOF);
  char buf[32] = "junk";
  bool blank = false;
  // Past EOF, getString still returns 0, reports blank and empties the buffer.
  EXPECT_EQ(cursor->getString(1, buf, &blank), 0);
  EXPECT_TRUE(blank) << "after the last row";
  EXPECT_STREQ(buf, "");
}

// Each case lists year, month, day, hour, minute, second and fraction. The 14-digit string is
// split into fields. The six-digit '040315' gives year 4, with no century added. The .25 of
// DATETIME(2) is dropped, and NULL gives all zeros with blank set.
TEST_F(CursorTest, TimeStampsTimesAndDates) {
  auto cursor = open(
      "SELECT '20040315123045', '040315', CAST('2004-03-15 12:30:45' AS DATETIME), "
      "CAST('2004-03-15 12:30:45.25' AS DATETIME(2)), '25:00:00', "
      "CAST('12:30:00' AS TIME), CAST('2004-03-15' AS DATE), '0000-00-00', "
      "'2004-02-30', NULL");
  ASSERT_TRUE(cursor);
  struct StampCase {
    uint16_t column;
    dbx::TSQLTimeStamp want;
  } stamps[] = {{1, {2004, 3, 15, 12, 30, 45, 0}},
                {2, {4, 3, 15, 0, 0, 0, 0}},
                {3, {2004, 3, 15, 12, 30, 45, 0}},
                {4, {2004, 3, 15, 12, 30, 45, 0}},
                {10, {0, 0, 0, 0, 0, 0, 0}}};
  for (const auto& c : stamps) {
    // Every field starts at 9, so any field the getter leaves unwritten fails the memcmp.
    dbx::TSQLTimeStamp ts{9, 9, 9, 9, 9, 9, 9};
    bool blank = true;
    EXPECT_EQ(cursor->getTimeStamp(c.column, &ts, &blank), 0);
    EXPECT_EQ(std::memcmp(&ts, &c.want, sizeof ts), 0) << c.column;
    EXPECT_EQ(blank, c.column == 10);
  }
  int32_t ms = -1;
  bool blank = true;
  // Times are milliseconds since midnight. '25:00:00' gives 0. 12:30 gives (12*3600+30*60)*1000 =
  // 45000000, and the time part 12:30:45 of column 3 gives 45045000.
  EXPECT_EQ(cursor->getTime(5, &ms, &blank), 0);
  EXPECT_EQ(ms, 0) << "25 hours";
  EXPECT_EQ(cursor->getTime(6, &ms, &blank), 0);
  EXPECT_EQ(ms, 45000000);
  EXPECT_EQ(cursor->getTime(3, &ms, &blank), 0);
  EXPECT_EQ(ms, 45045000) << "the time part of a date and time";

  int32_t day = -1;
  EXPECT_EQ(cursor->getDate(7, &day, &blank), 0);
  EXPECT_EQ(day, dbx::encodeDate(2004, 3, 15));
  // The zero date and 30 February are both refused. day is set to 0, and the text says the value
  // is not a valid date.
  for (uint16_t col : {8, 9}) {
    day = -1;
    EXPECT_EQ(cursor->getDate(col, &day, &blank), dbx::DBXERR_INVALIDXLATION) << col;
    EXPECT_EQ(day, 0);
    EXPECT_NE(errorOf(cursor.get()).find("is not a valid date"), std::string::npos);
  }
  EXPECT_EQ(cursor->getDate(10, &day, &blank), 0);
  EXPECT_TRUE(blank);
}

// Columns are numbered from 1, so 0 and 3 are both outside a two-column result, and the text names
// the index and the count.
TEST_F(CursorTest, InvalidColumnsBuffersAndOptions) {
  auto cursor = open("SELECT 1, 2");
  ASSERT_TRUE(cursor);
  char buf[16];
  bool blank = false;
  uint16_t type = 0, sub = 0;
  for (uint16_t col : {0, 3}) {
    EXPECT_EQ(cursor->getString(col, buf, &blank), dbx::DBXERR_DRIVERERROR);
    EXPECT_EQ(errorOf(cursor.get()),
              "Field with index \"" + std::to_string(col) + "\" not found. (Fields count = \"2\")");
    EXPECT_EQ(cursor->getColumnType(col, &type, &sub), dbx::DBXERR_DRIVERERROR);
    EXPECT_NE(errorOf(cursor.get()), "");
  }
  // A null output pointer gives DBXERR_INVALIDPARAM. getBytes on a numeric column is refused with
  // a text that names the requested type and the column.
  EXPECT_EQ(cursor->getLong(1, nullptr, &blank), dbx::DBXERR_INVALIDPARAM);
  EXPECT_EQ(cursor->getBytes(2, buf, &blank), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(cursor.get()),
            "Invalid value request. (Fields type \"Bytes\" Column number = \"2\")");
  // Every cursor option is read-only for SetOption. GetOption reports the ordinal it rejected, and
  // the text is cleared once read.
  EXPECT_EQ(cursor->SetOption(dbx::eCurParentFieldID, 1), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(cursor.get()), "All cursor properties are read-only.");
  EXPECT_EQ(cursor->GetOption(dbx::eCurParentFieldID, buf, 16, nullptr), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(cursor.get()), "Invalid option to ISQLCursor.GetOption call: \"2\"");
  EXPECT_EQ(errorOf(cursor.get()), "") << "delivered once";
}

// Precisions count characters: the driver's table of character widths agrees with the
// server's list of collations.
TEST_F(CursorTest, CharacterWidthsMatchTheServer) {
  auto cmd = command();
  Ref<dbx::ISQLCursor> cursor;
  ASSERT_EQ(cmd->executeImmediate("SELECT l.ID, c.MAXLEN FROM information_schema.COLLATIONS l "
                                  "JOIN information_schema.CHARACTER_SETS c "
                                  "USING (CHARACTER_SET_NAME) WHERE l.ID IS NOT NULL",
                                  cursor.out()),
            0);
  int rows = 0;
  while (cursor->next() == 0) {
    int32_t id = 0, maxLen = 0;
    bool blank = false;
    ASSERT_EQ(cursor->getLong(1, &id, &blank), 0);
    ASSERT_EQ(cursor->getLong(2, &maxLen, &blank), 0);
    EXPECT_EQ(charsetMaxBytes(uint32_t(id)), uint32_t(maxLen)) << "collation " << id;
    ++rows;
  }
  EXPECT_GT(rows, 100);
  // The utf8mb4 column is 40 characters wide, that is 160 bytes at four bytes each, and its
  // precision reports 40 characters.
  exec("CREATE TEMPORARY TABLE kxdrv_cur_chars (v VARCHAR(40) CHARACTER SET utf8mb4)");
  auto chars = open("SELECT v FROM kxdrv_cur_chars UNION ALL SELECT 'x'");
  int16_t precision = 0;
  ASSERT_EQ(chars->getColumnPrecision(1, &precision), 0);
  EXPECT_EQ(precision, 40);
}

}  // namespace
}  // namespace kestrix::test

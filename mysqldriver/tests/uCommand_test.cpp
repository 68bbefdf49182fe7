// The command object: options, parameter rendering and "?" substitution (offline, on
// the statement the command would send), and execution against the private MariaDB.
#include "uCommand.h"

#include <clocale>
#include <cmath>
#include <cstring>

#include "kxtest.h"
#include "uConnection.h"

namespace kestrix::test {
namespace {

// A command on a connection that is not connected: enough for everything but execution.
class CommandTest : public ::testing::Test {
 protected:
  // The connection stays unconnected. TKestrixCommand is built directly on the concrete connection
  // so that tests can read statement(). cmd owns the object, and impl is only a non-owning view of
  // it.
  void SetUp() override {
    ASSERT_EQ(getSQLDriverKestrix("", "", driver.out()), 0);
    ASSERT_EQ(driver->getSQLConnection(conn.out()), 0);
    impl =
        new TKestrixCommand(*static_cast<TKestrixConnection*>(conn.get()), TVariant::Direct, true);
    cmd = Ref<dbx::ISQLCommand>(impl);
  }
  template <class T>
  dbx::SQLResult set(uint16_t n, uint16_t type, const T& value, uint32_t length = sizeof(T)) {
    return cmd->setParameter(n, 0, dbx::paramIN, type, 0, 0, 0, length, &value, 0);
  }
  // There is no buffer, the length is 0, and -1 as the last argument marks the parameter as NULL.
  dbx::SQLResult setNull(uint16_t n, uint16_t type = dbx::fldZSTRING) {
    return cmd->setParameter(n, 0, dbx::paramIN, type, 0, 0, 0, 0, nullptr, -1);
  }
  // The statement "SELECT ?" with parameter 1 set as given.
  template <class T>
  std::string literal(uint16_t type, const T& value, uint32_t length = sizeof(T)) {
    // "SELECT " is 7 characters, so substr(7) leaves just what the marker became. For a type that
    // renders nothing, the result is "".
    cmd->prepare("SELECT ?", 1);
    EXPECT_EQ(set(1, type, value, length), 0) << errorOf(cmd.get());
    return impl->statement().substr(7);
  }

  Ref<dbx::ISQLDriver> driver;
  Ref<dbx::ISQLConnection> conn;
  TKestrixCommand* impl = nullptr;
  Ref<dbx::ISQLCommand> cmd;
};

// Digits are packed two per byte, with the first digit in the high nibble. For example, "1234"
// gives fraction bytes 0x12 and 0x34. The |= assumes that TBcd starts with a zeroed fraction.
dbx::TBcd bcd(uint8_t precision, uint8_t signPlaces, const char* digits) {
  dbx::TBcd b;
  b.precision = precision;
  b.signSpecialPlaces = signPlaces;
  for (size_t i = 0; digits[i]; ++i) {
    b.fraction[i / 2] |= uint8_t(i % 2 == 0 ? (digits[i] - '0') << 4 : digits[i] - '0');
  }
  return b;
}

TEST_F(CommandTest, TwoParametersStringAndNull) {
  ASSERT_EQ(cmd->prepare("INSERT INTO t VALUES (?, ?)", 2), 0);
  ASSERT_EQ(set(1, dbx::fldZSTRING, "O'Brien", 8), 0);
  ASSERT_EQ(setNull(2), 0);
  // The quote is escaped with a backslash, and parameter 2 renders as the word NULL.
  EXPECT_EQ(impl->statement(), "INSERT INTO t VALUES ('O\\'Brien', NULL)");
}

// fldZSTRING stops at whichever comes first, the length or a NUL. fldBLOB copies exactly length
// bytes and escapes a NUL as \0. fldTIME may go past 24 hours. 45045000 ms is 12:30:45, and the
// 500 ms of the DATETIME are dropped. As the expected BCD literals show, the high bit 0x80 of
// signSpecialPlaces marks a negative value and the low bits give the decimal places, so bcd(6, 4,
// "123400") is 12.3400, shown as '12.34'.
TEST_F(CommandTest, RenderingByType) {
  EXPECT_EQ(literal(dbx::fldZSTRING, "a\r\nb"), "'a\\r\\nb'");
  EXPECT_EQ(literal(dbx::fldZSTRING, "abcdef", 3), "'abc'") << "at most length bytes";
  EXPECT_EQ(literal(dbx::fldZSTRING, "ab\0cd"), "'ab'") << "up to the first NUL";
  EXPECT_EQ(literal(dbx::fldBLOB, "a\0b", 3), "'a\\0b'") << "exactly length bytes";
  EXPECT_EQ(literal(dbx::fldVARBYTES, "\"\\", 2), "'\\\"\\\\'");
  EXPECT_EQ(literal(dbx::fldINT16, int16_t(-1)), "-1");
  EXPECT_EQ(literal(dbx::fldUINT16, uint16_t(65535)), "65535");
  EXPECT_EQ(literal(dbx::fldINT32, int32_t(INT32_MIN)), "-2147483648");
  EXPECT_EQ(literal(dbx::fldUINT32, uint32_t(4294967295u)), "4294967295");
  EXPECT_EQ(literal(dbx::fldINT64, int64_t(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(literal(dbx::fldUINT64, uint64_t(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(literal(dbx::fldFLOAT, 1.5), "1.5");
  EXPECT_EQ(literal(dbx::fldDATE, dbx::encodeDate(2004, 3, 15)), "'2004-03-15'");
  EXPECT_EQ(literal(dbx::fldTIME, int32_t(25 * 3600000)), "'25:00:00'");
  EXPECT_EQ(literal(dbx::fldTIMESTAMP,
                    double(dbx::encodeDate(2004, 3, 15)) * dbx::kMSecsPerDay + 45045000.0),
            "'2004-03-15 12:30:45'");
  EXPECT_EQ(literal(dbx::fldDATETIME, dbx::TSQLTimeStamp{2004, 3, 15, 12, 30, 45, 500}),
            "'2004-03-15 12:30:45'");
  EXPECT_EQ(literal(dbx::fldBCD, bcd(6, 4, "123400")), "'12.34'");
  EXPECT_EQ(literal(dbx::fldBCD, bcd(2, 2, "00")), "'0.0'");
  EXPECT_EQ(literal(dbx::fldFMTBCD, bcd(1, 0x81, "5")), "'-0.5'");
  EXPECT_EQ(literal(dbx::fldUNKNOWN, 0), "") << "other types render nothing";
}

// The locale is process-wide; gtest_discover_tests runs this test in its own process.
TEST_F(CommandTest, FloatUnderACommaDecimalSeparator) {
  // Under this locale a formatted 1.5 would use a comma, so the literal must still come out with a
  // dot. The test also checks that rendering left the locale as it was. It sets "C" again at the
  // end.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  EXPECT_EQ(literal(dbx::fldFLOAT, 1.5), "1.5");
  EXPECT_EQ(literal(dbx::fldFLOAT, -1234.25), "-1234.25");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8") << "separator unchanged";
  std::setlocale(LC_NUMERIC, "C");
}

// Each refused value leaves its parameter NULL: NaN, a date of day 0, a negative time stamp, 39
// BCD digits and a BCD with 5 places on precision 2. A non-NULL parameter with no buffer gets its
// own code, DBXERR_INVALIDPARAM.
TEST_F(CommandTest, ValuesWithoutALiteralAreRefused) {
  struct Case {
    uint16_t type;
    const char* text;
  } cases[] = {
      {dbx::fldFLOAT, "Invalid float value for parameter \"1\"."},
      {dbx::fldDATE, "Invalid date value for parameter \"1\"."},
      {dbx::fldTIMESTAMP, "Invalid time stamp value for parameter \"1\"."},
      {dbx::fldBCD, "The BCD value of parameter \"1\" has more than 38 digits."},
      {dbx::fldBCD, "Invalid BCD value for parameter \"1\"."},
  };
  double nan = std::nan("");
  int32_t day0 = 0;
  double negative = -1;
  dbx::TBcd big = bcd(39, 0, "111111111111111111111111111111111111111");
  dbx::TBcd bad = bcd(2, 5, "12");
  const void* values[] = {&nan, &day0, &negative, &big, &bad};
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(cmd->prepare("SELECT ?", 1), 0);
    EXPECT_EQ(cmd->setParameter(1, 0, dbx::paramIN, cases[i].type, 0, 0, 0, 34, values[i], 0),
              dbx::DBXERR_DRIVERERROR);
    EXPECT_EQ(errorOf(cmd.get()), cases[i].text);
    EXPECT_EQ(impl->statement(), "SELECT NULL") << "a refused value is never sent";
  }
  ASSERT_EQ(cmd->prepare("SELECT ?", 1), 0);
  EXPECT_EQ(cmd->setParameter(1, 0, dbx::paramIN, dbx::fldINT32, 0, 0, 0, 4, nullptr, 0),
            dbx::DBXERR_INVALIDPARAM);
  EXPECT_EQ(errorOf(cmd.get()), "No value buffer for parameter \"1\".");
}

// The index must be between 1 and the prepared count, and it can never exceed 255, even when 300
// markers were declared. The refusal text of paramOUT is read only after the fldBOOL call, which
// shows that the type refusal left it in place. In the loop, each refused type is expected to
// leave an empty text.
TEST_F(CommandTest, InvalidNumbersTypesAndDirections) {
  ASSERT_EQ(cmd->prepare("SELECT ?, ?", 2), 0);
  for (uint16_t n : {0, 3, 256}) {
    EXPECT_EQ(set(n, dbx::fldINT32, int32_t(1)), dbx::DBXERR_DRIVERERROR);
    EXPECT_EQ(errorOf(cmd.get()), "Invalid parameter index \"" + std::to_string(n) + "\".");
  }
  ASSERT_EQ(cmd->prepare("SELECT ?", 300), 0);
  EXPECT_EQ(set(256, dbx::fldINT32, int32_t(1)), dbx::DBXERR_DRIVERERROR) << "above 255";
  EXPECT_EQ(set(255, dbx::fldINT32, int32_t(1)), 0);

  EXPECT_EQ(cmd->setParameter(1, 0, dbx::paramOUT, dbx::fldINT32, 0, 0, 0, 4, "", 0),
            dbx::DBXERR_DRIVERERROR);
  std::string keep = "Invalid parameter type \"2\". Only input parameters are supported";
  EXPECT_EQ(cmd->setParameter(1, 0, dbx::paramIN, dbx::fldBOOL, 0, 0, 0, 4, "", 0),
            dbx::DBXERR_INVALIDFLDTYPE);
  EXPECT_EQ(errorOf(cmd.get()), keep) << "type 4 leaves the previous text as it was";
  for (uint16_t type : {4, 9, 14, 16, 17, 20, 21, 22, 23}) {
    EXPECT_EQ(cmd->setParameter(1, 0, dbx::paramIN, type, 0, 0, 0, 4, "", 0),
              dbx::DBXERR_INVALIDFLDTYPE)
        << type;
    EXPECT_EQ(errorOf(cmd.get()), "");
  }
}

// A "?" inside quotes is not a marker. Markers take parameters in order, so the third "?" is
// parameter 2, which was never set, and the fourth is parameter 3, which is NULL again after
// setNull.
TEST_F(CommandTest, SubstitutionOfMarkers) {
  ASSERT_EQ(cmd->prepare("SELECT ?, '?', ?, ?", 3), 0);
  ASSERT_EQ(set(1, dbx::fldINT32, int32_t(7)), 0);
  // parameter 2 never set: NULL; parameter 3 set, then changed to NULL
  ASSERT_EQ(set(3, dbx::fldINT32, int32_t(9)), 0);
  ASSERT_EQ(setNull(3), 0);
  EXPECT_EQ(impl->statement(), "SELECT 7, '?', NULL, NULL");

  // With 3 parameters set but only one marker, parameters 2 and 3 have nowhere to go and are
  // dropped without an error.
  ASSERT_EQ(cmd->prepare("SELECT ?", 3), 0);
  for (uint16_t n = 1; n <= 3; ++n) ASSERT_EQ(set(n, dbx::fldZSTRING, "long value text", 16), 0);
  EXPECT_EQ(impl->statement(), "SELECT 'long value text'") << "surplus parameters ignored";

  // A marker beyond the prepared count of 1 is left as a literal "?".
  ASSERT_EQ(cmd->prepare("SELECT ?, ?", 1), 0);
  int32_t v = 5;
  ASSERT_EQ(set(1, dbx::fldINT32, v), 0);
  v = 6;  // the literal was fixed when the parameter was set
  EXPECT_EQ(impl->statement(), "SELECT 5, ?");
}

// close resets the statement to "" and the parameter count to 0, so a later GetOption reads 0.
TEST_F(CommandTest, PrepareCloseAndParamCount) {
  ASSERT_EQ(cmd->prepare("SELECT ?", 4), 0);
  int32_t count = 0;
  EXPECT_EQ(cmd->GetOption(dbx::eCommParamCount, &count, 4, nullptr), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(cmd->close(), 0);
  EXPECT_EQ(cmd->GetOption(dbx::eCommParamCount, &count, 4, nullptr), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(impl->statement(), "");
}

// Several options are accepted but not kept. The rowset size reads back 0, block read stays 0, and
// a qualified name can be set but not read. Each refusal with an unknown option number puts that
// number in the text. getNextCursor succeeds and returns no cursor.
TEST_F(CommandTest, Options) {
  int32_t n = -1;
  int16_t flag = 1;
  EXPECT_EQ(cmd->SetOption(dbx::eCommRowsetSize, 100), 0);
  EXPECT_EQ(cmd->SetOption(dbx::eCommBlobSize, 100), 0);
  EXPECT_EQ(cmd->GetOption(dbx::eCommRowsetSize, &n, 4, nullptr), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(cmd->GetOption(dbx::eCommBlockRead, &flag, 2, nullptr), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(cmd->SetOption(dbx::eCommBlockRead, 1), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(cmd->SetOption(dbx::eCommStoredProc, 0), 0);
  EXPECT_EQ(cmd->SetOption(dbx::eCommStoredProc, 1), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(cmd.get()), "") << "stored procedures: 5 with an empty text";
  EXPECT_EQ(stringOption(cmd.get(), dbx::eCommCursorName), "");

  // With "`" as the quote character, the quoted name is stored without its quotes and read back
  // with them.
  ASSERT_EQ(conn->SetOption(dbx::eConnObjectQuoteChar, str("`")), 0);
  EXPECT_EQ(cmd->SetOption(dbx::eCommQuotedObjectName, str("`orders`")), 0);
  EXPECT_EQ(stringOption(cmd.get(), dbx::eCommObjectName), "orders");
  EXPECT_EQ(stringOption(cmd.get(), dbx::eCommQuotedObjectName), "`orders`");
  EXPECT_EQ(cmd->SetOption(dbx::eCommCatalogName, str("cat")), 0);
  EXPECT_EQ(cmd->SetOption(dbx::eCommSchemaName, str("sch")), 0);
  EXPECT_EQ(stringOption(cmd.get(), dbx::eCommCatalogName), "cat");
  EXPECT_EQ(stringOption(cmd.get(), dbx::eCommSchemaName), "sch");
  EXPECT_EQ(cmd->SetOption(dbx::eCommQualifiedName, str("a.b")), 0);
  char buf[8];
  EXPECT_EQ(cmd->GetOption(dbx::eCommQualifiedName, buf, 8, nullptr), dbx::DBXERR_NOTSUPPORTED);

  EXPECT_EQ(cmd->SetOption(dbx::eCommTransactionID, 1), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(cmd.get()), "Invalid option to ISQLCommand.SetOption call: \"9\"");
  EXPECT_EQ(cmd->GetOption(dbx::eCommPackageName, buf, 8, nullptr), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(cmd.get()), "Invalid option to ISQLCommand.GetOption call: \"10\"");

  int32_t blank = 0;
  EXPECT_EQ(cmd->getParameter(1, 0, buf, 8, &blank), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(cmd.get()),
            "Output parameters (stored procedures) are not supported by MySQL.");
  Ref<dbx::ISQLCursor> next;
  EXPECT_EQ(cmd->getNextCursor(next.out()), 0);
  EXPECT_FALSE(next);
}

// ---- against the private MariaDB ----

class ExecuteTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // HasFatalFailure is checked because an ASSERT in the base SetUp only returns from that
    // function. Connecting after it would run on a broken fixture.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(connect(), 0) << errorOf(connection.get());
    cmd = command();
  }
  // Value of "SELECT <sql>" with parameter 1 bound as given, read back as a string.
  template <class T>
  std::string roundTrip(const char* expr, uint16_t type, const T& value,
                        uint32_t length = sizeof(T)) {
    EXPECT_EQ(cmd->prepare((std::string("SELECT ") + expr).c_str(), 1), 0);
    EXPECT_EQ(cmd->setParameter(1, 0, dbx::paramIN, type, 0, 0, 0, length, &value, 0), 0)
        << errorOf(cmd.get());
    Ref<dbx::ISQLCursor> cursor;
    EXPECT_EQ(cmd->execute(cursor.out()), 0) << errorOf(cmd.get());
    if (!cursor) return "<no cursor>";
    EXPECT_EQ(cursor->next(), 0);
    char buf[1024];
    bool blank = false;
    EXPECT_EQ(cursor->getString(1, buf, &blank), 0);
    return blank ? "<NULL>" : buf;
  }
  Ref<dbx::ISQLCommand> cmd;
};

TEST_F(ExecuteTest, ParametersReachTheServerIntact) {
  std::string all;
  // Every byte value from 0 to 255 is sent once as a blob. The server's HEX of it is compared with
  // the hex computed here.
  for (int i = 0; i < 256; ++i) all += char(i);
  std::string hex;
  for (unsigned char c : all) hex += {"0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
  // Passing *all.data() binds value to the string's first byte, so &value inside roundTrip is the
  // buffer and 256 is its length.
  EXPECT_EQ(roundTrip("HEX(?)", dbx::fldBLOB, *all.data(), 256), hex)
      << "every byte value survives the escaping";
  // The length of 13 includes the terminator. The "?" inside the value must stay text and not be
  // treated as another marker.
  EXPECT_EQ(roundTrip("?", dbx::fldZSTRING, "O'Brien \"\\ ?", 13), "O'Brien \"\\ ?");
  EXPECT_EQ(roundTrip("CAST(? AS TIME)", dbx::fldTIME, int32_t(25 * 3600000)), "25:00:00");
  EXPECT_EQ(roundTrip("CAST(? AS DATE)", dbx::fldDATE, dbx::encodeDate(1899, 12, 30)),
            "1899-12-30");
  EXPECT_EQ(roundTrip("CAST(? AS DATETIME)", dbx::fldDATETIME,
                      dbx::TSQLTimeStamp{2004, 3, 15, 12, 30, 45, 0}),
            "2004-03-15 12:30:45");
  EXPECT_EQ(roundTrip("? + 0", dbx::fldUINT64, uint64_t(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(roundTrip("CAST(? AS DOUBLE) * 2", dbx::fldFLOAT, 0.25), "0.5");
  // 0x82 marks a negative value with 2 places, so the digits 12345 mean -123.45. Casting to
  // DECIMAL(10,3) shows it as -123.450.
  EXPECT_EQ(roundTrip("CAST(? AS DECIMAL(10,3))", dbx::fldBCD, bcd(5, 0x82, "12345")), "-123.450");
}

// Values that try to end their string literal, in both ways the server may read
// backslashes: with the sql_mode NO_BACKSLASH_ESCAPES (here set by a statement of the
// session, as an SQL node may do) a backslash is an ordinary character.
TEST_F(ExecuteTest, StringValuesStayValuesUnderBothSqlModes) {
  exec("CREATE TEMPORARY TABLE kxdrv_cmd_modes (id INT, v TEXT)");
  const std::string hostile[] = {
      "O'Brien",
      "\\",
      "ends in a backslash\\",
      "\\' where 1=1 -- ",
      "\\'' where 1=1 -- ",
      "' , v = 'all' -- ",
      "x\\\\' or 'a'='a",
      std::string("nul \0 and \\0 ' \" \r\n\t", 19),
  };
  // The session mode is switched by a plain statement on the same connection. The driver has to
  // notice the change itself to escape each value correctly.
  for (const char* mode : {"", "NO_BACKSLASH_ESCAPES"}) {
    exec(std::string("SET SESSION sql_mode = '") + mode + "'");
    exec("DELETE FROM kxdrv_cmd_modes");
    exec("INSERT INTO kxdrv_cmd_modes VALUES (1, 'one'), (2, 'two')");
    for (const std::string& value : hostile) {
      ASSERT_EQ(cmd->prepare("UPDATE kxdrv_cmd_modes SET v = ? WHERE id = ?", 2), 0);
      // fldBLOB sends exactly value.size() bytes, which keeps the embedded NUL of the last value.
      ASSERT_EQ(cmd->setParameter(1, 0, dbx::paramIN, dbx::fldBLOB, 0, 0, 0, uint32_t(value.size()),
                                  value.data(), 0),
                0);
      const int32_t one = 1;
      ASSERT_EQ(cmd->setParameter(2, 0, dbx::paramIN, dbx::fldINT32, 0, 0, 0, 4, &one, 0), 0);
      Ref<dbx::ISQLCursor> none;
      EXPECT_EQ(cmd->execute(none.out()), 0) << mode << ": " << errorOf(cmd.get());
      std::string hex;
      // The value is compared as hex, so bytes such as NUL, CR or backslash are checked exactly
      // and not through a string conversion.
      for (unsigned char c : value) hex += {"0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
      EXPECT_EQ(scalar("SELECT HEX(v) FROM kxdrv_cmd_modes WHERE id = 1"), hex)
          << mode << ": " << value;
      EXPECT_EQ(scalar("SELECT v FROM kxdrv_cmd_modes WHERE id = 2"), "two")
          << mode << ": the value changed another row: " << value;
      // A string parameter (up to its first NUL) takes the same way.
      const std::string text = value.substr(0, value.find('\0'));
      // The fldZSTRING path ends at the first NUL, so only the text before it is expected back.
      EXPECT_EQ(roundTrip("?", dbx::fldZSTRING, *text.c_str(), uint32_t(text.size())), text)
          << mode;
    }
  }
  // DEFAULT restores the server's mode for the rest of this connection's statements.
  exec("SET SESSION sql_mode = DEFAULT");
}

TEST_F(ExecuteTest, StatementsWithoutRows) {
  exec("CREATE TEMPORARY TABLE kxdrv_cmd_rows (n INT, s VARCHAR(10))");
  ASSERT_EQ(cmd->prepare("INSERT INTO kxdrv_cmd_rows VALUES (?, ?), (?, ?)", 4), 0);
  // The loop variable is both the index and the value, so parameters 1 and 3 become 1 and 3.
  // Parameters 2 and 4 stay unset and so become NULL, which the count of 2 below checks.
  for (int32_t n : {1, 3}) {
    ASSERT_EQ(cmd->setParameter(uint16_t(n), 0, dbx::paramIN, dbx::fldINT32, 0, 0, 0, 4, &n, 0), 0);
  }
  Ref<dbx::ISQLCursor> cursor;
  EXPECT_EQ(cmd->execute(cursor.out()), 0) << errorOf(cmd.get());
  EXPECT_FALSE(cursor) << "no result set, no cursor";
  uint32_t rows = 0;
  EXPECT_EQ(cmd->getRowsAffected(&rows), 0);
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM kxdrv_cmd_rows WHERE s IS NULL"), "2")
      << "unset parameters are NULL";
}

// An empty statement is refused before reaching the server. executeImmediate does no "?"
// substitution, so the bare "?" reaches the server as a syntax error, while a "?" inside quotes
// runs normally.
TEST_F(ExecuteTest, EmptyTextImmediateAndFailures) {
  Ref<dbx::ISQLCursor> cursor;
  ASSERT_EQ(cmd->prepare("", 0), 0);
  EXPECT_EQ(cmd->execute(cursor.out()), dbx::DBXERR_INVALIDPARAM);
  EXPECT_EQ(errorOf(cmd.get()), "Empty query to execute.");

  ASSERT_EQ(cmd->executeImmediate("SELECT '?' AS q, ? IS NULL", cursor.out()),
            dbx::DBXERR_DRIVERERROR)
      << "the ? is sent unchanged, and the server refuses it";
  std::string text = errorOf(cmd.get());
  EXPECT_TRUE(text.starts_with("Failed to query the server.(Error \"1064\"; Reason \"")) << text;
  EXPECT_FALSE(cursor);

  ASSERT_EQ(cmd->executeImmediate("SELECT 'a?b'", cursor.out()), 0);
  ASSERT_TRUE(cursor);
  char buf[8];
  bool blank = true;
  ASSERT_EQ(cursor->next(), 0);
  EXPECT_EQ(cursor->getString(1, buf, &blank), 0);
  EXPECT_STREQ(buf, "a?b");
}

// Dropping the command's last reference before reading must still leave the cursor with its row
// and values.
TEST_F(ExecuteTest, CursorsOutliveTheirCommand) {
  Ref<dbx::ISQLCursor> cursor;
  ASSERT_EQ(cmd->executeImmediate("SELECT 'kept'", cursor.out()), 0);
  cmd.reset();
  ASSERT_EQ(cursor->next(), 0);
  char buf[8];
  bool blank = true;
  EXPECT_EQ(cursor->getString(1, buf, &blank), 0);
  EXPECT_STREQ(buf, "kept");
}

}  // namespace
}  // namespace kestrix::test

// The query component against the fixture driver: what reaches the driver (markers,
// parameter types and values) and how results are read.
#include "query.h"

#include <gtest/gtest.h>

#include "connection.h"
#include "error.h"
#include "fixture.h"

namespace dbx {
namespace {

using test::fixtureJournal;

// Each test opens a fresh connection to the fixture driver with one query on it.
class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::useFixture(conn);
    conn.open();
    // Throws away the journal of the connect, so each test's journal starts with its own calls.
    fixtureJournal();
  }
  // Runs ExecSQL and returns the driver calls it made.
  std::string execJournal() {
    // The journal is drained before running, so only the calls made by execSql are returned.
    fixtureJournal();
    q.execSql();
    return fixtureJournal();
  }
  template <class F>
  void expectError(F f, const std::string& part) {
    try {
      f();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }
  Connection conn;
  // Declared after conn, so conn is built first and destroyed after the query.
  Query q{conn};
};

TEST_F(QueryTest, ParametersBecomeMarkersSetInMarkerOrder) {
  // Markers become "?" in the order they appear. A number used twice fills two positions, and the
  // name NAME is bound as "NAME" to the marker written :name. Those four positions explain "#4"
  // and param 4 repeating param 1.
  q.setSql("update T set A = :2, B = :1, C = :name, D = :1 where E = '12:30'");
  q.bindString(1, "O'Brien");
  q.bindInt(2, 42);
  q.bindNull("NAME");
  EXPECT_EQ(execJournal(),
            "command.open\n"
            "prepare update T set A = ?, B = ?, C = ?, D = ? where E = '12:30' #4\n"
            "param 1 type 6 42\n"
            "param 2 type 1 'O'Brien'\n"
            "param 3 type 1 NULL\n"
            "param 4 type 1 'O'Brien'\n"
            "execute\n"
            "command.release\n");
  // 3 is the fixture's fixed row count, passed through as is.
  EXPECT_EQ(q.rowsAffected(), 3u);
}

TEST_F(QueryTest, ValueTypesReachTheDriverAsTheirFieldTypes) {
  struct {
    const char* why;
    std::function<void(Query&)> bind;
    const char* param;
  } cases[] = {
      {"int32 range", [](Query& q) { q.bindInt(1, -2147483648LL); }, "param 1 type 6 -2147483648"},
      {"int64 beyond", [](Query& q) { q.bindInt(1, 4294967296LL); }, "param 1 type 18 4294967296"},
      {"double", [](Query& q) { q.bindDouble(1, 1.5); }, "param 1 type 7 1.500000"},
      {"date-time",
       [](Query& q) {
         q.bindDateTime(1, DateTime{2004, 3, 15, 12, 30, 45, 7});
       },
       "param 1 type 24 2004-03-15 12:30:45.007"},
      {"empty text is not NULL", [](Query& q) { q.bindString(1, ""); }, "param 1 type 1 ''"},
      {"text with NUL as bytes", [](Query& q) { q.bindString(1, std::string("a\0b", 3)); },
       "param 1 type 3 bytes:3"},
      {"rebinding replaces",
       [](Query& q) {
         q.bindInt(1, 1);
         q.bindString(1, "x");
       },
       "param 1 type 1 'x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    q.setSql("insert into T values (:1)");
    c.bind(q);
    // The match includes the line break, so "'x'" cannot match a longer value.
    EXPECT_NE(execJournal().find(std::string(c.param) + "\n"), std::string::npos);
  }
}

TEST_F(QueryTest, NoParametersGoUnchangedThroughExecuteImmediate) {
  // Without parameters the SQL skips prepare and is sent exactly as written, "?" and "::"
  // included.
  q.setSql("insert into T values ('?', 'a::b')");
  EXPECT_EQ(execJournal(),
            "command.open\nexecuteImmediate insert into T values ('?', 'a::b')\n"
            "command.release\n");
}

TEST_F(QueryTest, WithoutParamCheckColonsAreText) {
  // With the check off, :1 is not taken as a marker, so the SQL has no parameters and goes through
  // unchanged.
  q.setParamCheck(false);
  q.setSql("insert into T values (:1, '?')");
  EXPECT_TRUE(q.paramNames().empty());
  EXPECT_EQ(execJournal(),
            "command.open\nexecuteImmediate insert into T values (:1, '?')\ncommand.release\n");
}

TEST_F(QueryTest, BindingAndRunErrors) {
  q.setSql("select :1, :2");
  expectError([&] { q.bindString(3, "x"); }, "Parameter :3 not found");
  expectError([&] { q.bindInt("nope", 1); }, "Parameter :nope not found");
  q.bindString(1, "x");
  expectError([&] { q.open(); }, "No value for parameter :2");
  q.setSql("select '?', :1");
  q.bindInt(1, 1);
  expectError([&] { q.open(); }, "\"?\" in the SQL text");
  std::string many = "select :1";
  // 70001 markers are more than prepare's 16-bit count can carry, so open must refuse them.
  for (int i = 0; i < 70000; ++i) many += ",:1";
  q.setSql(many);
  q.bindInt(1, 1);
  expectError([&] { q.open(); }, "Too many parameter markers");
  q.setSql("fail this");
  expectError([&] { q.execSql(); }, "You have an error near 'fail this'");
  q.setSql("delete from T");
  // A statement that yields no cursor cannot be opened, and the failed open leaves the query
  // inactive.
  expectError([&] { q.open(); }, "returned no result set");
  EXPECT_FALSE(q.active());
  q.setSql("");
  expectError([&] { q.open(); }, "No SQL statement");
  q.setSql("select 1");
  q.open();
  // "select 1" still yields the fixture's four columns, so 4 is the first bad index.
  expectError([&] { q.asString(4); }, "out of range");
  expectError([&] { q.asString("nope"); }, "Field 'nope' not found");
  // text() and isNull() check the index the same way, before and after a value is read.
  expectError([&] { q.text(-1); }, "Field index -1 out of range (4 fields)");
  EXPECT_FALSE(q.text(0).empty());
  expectError([&] { q.isNull(4); }, "Field index 4 out of range (4 fields)");
  expectError([&] { q.text(-1); }, "Field index -1 out of range (4 fields)");
  q.close();
  expectError([&] { q.isNull(0); }, "The query is not open");
}

TEST_F(QueryTest, ReadsRowsByIndexAndName) {
  q.setSql("select * from T");
  q.open();
  ASSERT_TRUE(q.active());
  ASSERT_EQ(q.fieldCount(), 4);
  EXPECT_EQ(q.fieldName(0), "NAME");
  // Names are matched without regard to case, and a missing name gives -1.
  EXPECT_EQ(q.fieldIndex("ts"), 2);
  EXPECT_EQ(q.fieldIndex("none"), -1);
  EXPECT_EQ(q.fieldType(1), fldINT32);

  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.asString(0), "alpha");
  EXPECT_EQ(q.asString("name"), "alpha");
  EXPECT_EQ(q.asInt("N"), 42);
  EXPECT_EQ(q.asDouble(1), 42.0);
  EXPECT_EQ(q.asString(1), "42");
  EXPECT_EQ(q.asDateTime("TS"), (DateTime{2004, 3, 15, 12, 30, 45, 0}));
  EXPECT_EQ(q.asString(3), std::string("a\0b", 3));
  EXPECT_EQ(q.text(3), std::string_view("a\0b", 3));
  EXPECT_FALSE(q.isNull(0));
  // A text column read as an integer fails, and the message names both the value and the field.
  expectError([&] { q.asInt(0); }, "'alpha' of field NAME is not a valid integer");

  q.next();
  ASSERT_FALSE(q.eof());
  // The second fixture row is all NULL. Reading it gives an empty text, 0 and an all-zero
  // DateTime.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(q.isNull(i)) << i;
  EXPECT_EQ(q.asString(0), "");
  EXPECT_EQ(q.asInt(1), 0);
  EXPECT_EQ(q.asDateTime(2), DateTime{});

  q.next();
  EXPECT_FALSE(q.isNull(0));  // an empty text is not NULL
  EXPECT_EQ(q.asString(0), "");
  EXPECT_EQ(q.asInt(1), -7);
  EXPECT_FALSE(q.isNull(3));
  // The third row's timestamp is 1899-12-30 at midnight, the day that kDateDelta numbers.
  EXPECT_EQ(q.asDateTime(2), DateTime::fromDayNumber(kDateDelta));

  q.next();
  EXPECT_TRUE(q.eof());
  // Once past the last row, reading fails, and further next() calls leave eof set.
  expectError([&] { q.asString(0); }, "No current row");
  q.next();  // stays at the end
  EXPECT_TRUE(q.eof());
  q.close();
  EXPECT_FALSE(q.active());
}

TEST_F(QueryTest, ExecuteTellsWhetherRowsCame) {
  q.setSql("select 1");
  // execute reports whether a result set came back and leaves it open.
  EXPECT_TRUE(q.execute());
  EXPECT_TRUE(q.active());
  q.setSql("delete from T");
  EXPECT_FALSE(q.execute());
  EXPECT_EQ(q.rowsAffected(), 3u);
  q.setSql("select 1");
  // execSql discards any result set and returns 0 for it, so the query ends up inactive.
  EXPECT_EQ(q.execSql(), 0u);  // a result set is discarded
  EXPECT_FALSE(q.active());
}

}  // namespace
}  // namespace dbx

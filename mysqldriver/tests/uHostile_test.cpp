// The cursors over results from a hostile server (the scripted fake server of the wire
// client's tests): whatever the server declares and sends, no text getter writes past
// the size its cursor declared for the column, and every column of a wide result can
// be read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakeserver.h"
#include "uBackend.h"
#include "uColumns.h"
#include "uCursor.h"
#include "uIndices.h"
#include "uMysqlClient.h"
#include "uObjects.h"
#include "uTables.h"

namespace kestrix {
namespace {

using namespace dm::fake;

// One column as the fake server describes it: the name and the raw type code, both handed to
// column41 unchanged. The cursors under test then map that code to their own layout.
struct Column {
  std::string name;
  uint8_t type;  // as the server declares it
};

// A result from the fake server: the given columns and one row of values.
std::unique_ptr<TBackendResult> fakeResult(const std::vector<Column>& columns,
                                           const std::vector<std::string>& row) {
  // The first packet holds the column count. A count below 251 fits in the single byte made here.
  std::vector<std::string> packets{std::string(1, char(columns.size()))};
  // Counts of 251 and above take the longer form instead: a prefix byte followed by the two count
  // bytes that putUint appends. The 300-column test depends on this.
  if (columns.size() >= 251) {
    packets[0] = "\xFC";
    dm::putUint(packets[0], columns.size(), 2);
  }
  // Packets follow in this order: one definition per column, an eof, the single row with every
  // value length-prefixed by lcs and concatenated, and a closing eof.
  for (const Column& c : columns) packets.push_back(column41(c.name, c.type));
  packets.push_back(eof());
  std::string values;
  for (const auto& v : row) values += lcs(v);
  packets.push_back(values);
  packets.push_back(eof());
  auto vio = std::make_unique<dm::fake::FakeServerVio>();
  vio->greetingPacket = greeting(10, "10.11.99-fake", kCaps41);
  // The lambda copies packets, so it outlives this function's locals. Whatever the client sends,
  // it replies with the whole list, numbered from 1. With 300 columns, seq as a uint8_t wraps from
  // 255 to 0.
  vio->handler = standardServer([packets](FakeServerVio& s, const std::string&) {
    uint8_t seq = 1;
    for (const auto& p : packets) s.reply(p, seq++);
  });
  dm::TMysqlClient client(std::move(vio));
  client.setHost("fake");
  client.setUser("alice");
  std::unique_ptr<TBackendResult> result;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from void functions.
  // On failure result stays empty, and the first test stops on it.
  EXPECT_TRUE(client.Query("SHOW", result)) << client.errorMessage();
  return result;
}

// Deleter for CursorPtr. Cursors are given back through Release rather than delete, also when an
// ASSERT leaves a loop early.
struct Releaser {
  void operator()(dbx::ISQLCursor* c) const { c->Release(); }
};
using CursorPtr = std::unique_ptr<dbx::ISQLCursor, Releaser>;

// One getString of `column` into a heap buffer of exactly the declared size (so that
// the address sanitizer sees any byte written past it).
std::string readDeclared(dbx::ISQLCursor& cursor, uint16_t column, dbx::SQLResult& rc) {
  // The buffer is sized from getColumnLength, so any getter that writes more than it declared
  // overruns the heap block. rc is passed out so the caller can check the getter's result apart
  // from the text.
  uint32_t size = 0;
  EXPECT_EQ(cursor.getColumnLength(column, &size), 0);
  std::vector<char> buffer(size);
  bool blank = false;
  rc = cursor.getString(column, buffer.data(), &blank);
  return std::string(buffer.data());
}

// Every case puts 300 'L's into every column and reads one column of the cursor's own layout.
// expected is the text that cursor delivers within its declared size, shorter than 300 except for
// the plain VARCHAR data column.
TEST(HostileServerCursors, NoValueIsWrittenPastItsDeclaredSize) {
  const std::string longText(300, 'L');
  auto session = makeBackendSession(TVariant::Direct);
  // make wraps the raw result in the cursor under test. column numbers the cursor's layout, not
  // the server's, so the index cases read columns 10 and 4.
  const struct Case {
    const char* what;
    std::vector<Column> columns;
    std::function<dbx::ISQLCursor*(std::unique_ptr<TBackendResult>)> make;
    uint16_t column;
    std::string expected;
    dbx::SQLResult rc;
  } cases[] = {
      {"index SORT_ORDER holding the whole Collation text",
       {{"Table", 253},
        {"Key_name", 253},
        {"Column_name", 253},
        {"Seq_in_index", 253},
        {"Non_unique", 253},
        {"Collation", 253}},
       [](auto r) { return new TKestrixIndices(std::move(r), "db", 0, TVariant::Direct, true); },
       10,
       "L",
       0},
      {"index TABLE_NAME declared numeric",
       {{"Table", 3},
        {"Key_name", 253},
        {"Column_name", 253},
        {"Seq_in_index", 253},
        {"Non_unique", 253},
        {"Collation", 253}},
       [](auto r) { return new TKestrixIndices(std::move(r), "db", 0, TVariant::Direct, true); },
       4,
       "LLL",
       0},
      {"object name declared SHORT",
       {{"Database", 2}},
       [](auto r) { return new TKestrixObjects(std::move(r), "db", TVariant::Direct, true); },
       4,
       "L",
       0},
      {"table name declared DOUBLE",
       {{"Tables_in_db", 5}},
       [](auto r) { return new TKestrixTables(std::move(r), "db", TVariant::Direct, true); },
       4,
       "LLLLLLL",
       0},
      {"column Field declared LONGLONG",
       {{"Field", 8}, {"Type", 253}, {"Null", 253}, {"Key", 253}, {"Default", 253}, {"Extra", 253}},
       [&](auto r) {
         // session is captured by reference. It lives as long as cases, since both are locals of
         // this test.
         return new TKestrixColumns(std::move(r), "db", *session, "t", 0, TVariant::Direct, true);
       },
       5,
       std::string(33, 'L'),
       0},
      {"column Type declared TIMESTAMP",
       {{"Field", 253}, {"Type", 7}, {"Null", 253}, {"Key", 253}, {"Default", 253}, {"Extra", 253}},
       [&](auto r) {
         return new TKestrixColumns(std::move(r), "db", *session, "t", 0, TVariant::Direct, true);
       },
       9,
       std::string(15, 'L'),
       0},
      {"a data column declared VARCHAR",
       {{"s", 253}},
       [](auto r) { return new TKestrixCursor(std::move(r), TVariant::Direct, true); },
       1,
       longText,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every column gets the long text whatever type it is declared with, so a numeric declaration
    // never limits what arrives.
    auto result = fakeResult(c.columns, std::vector<std::string>(c.columns.size(), longText));
    ASSERT_TRUE(result);
    CursorPtr cursor(c.make(std::move(result)));
    ASSERT_EQ(cursor->next(), 0);
    dbx::SQLResult rc = 0;
    EXPECT_EQ(readDeclared(*cursor, c.column, rc), c.expected);
    EXPECT_EQ(rc, c.rc);
  }
}

// More than 255 columns: every one can be described and read.
TEST(HostileServerCursors, WideResultsAreReadToTheLastColumn) {
  // 300 columns push the count past the one-byte form in fakeResult and column numbers past what a
  // uint8_t holds. Column i is named ci and holds the text of i.
  std::vector<Column> columns;
  std::vector<std::string> row;
  for (int i = 1; i <= 300; ++i) {
    columns.push_back({"c" + std::to_string(i), 253});
    row.push_back(std::to_string(i));
  }
  CursorPtr cursor(new TKestrixCursor(fakeResult(columns, row), TVariant::Direct, true));
  ASSERT_EQ(cursor->next(), 0);
  uint16_t count = 0;
  ASSERT_EQ(cursor->getColumnCount(&count), 0);
  EXPECT_EQ(count, 300);
  // 255, 256 and 300 straddle the point where an eight-bit column index would wrap, and 300 is the
  // last column.
  for (uint16_t col : {uint16_t(255), uint16_t(256), uint16_t(300)}) {
    // Eight bytes hold each value of up to three digits and names up to c300, each with its
    // terminator.
    char buf[8] = "";
    bool blank = true;
    EXPECT_EQ(cursor->getString(col, buf, &blank), 0) << col;
    EXPECT_EQ(std::string(buf), std::to_string(col));
    char name[8] = "";
    EXPECT_EQ(cursor->getColumnName(col, name), 0);
    EXPECT_EQ(std::string(name), "c" + std::to_string(col));
  }
  char buf[8];
  bool blank = false;
  // One past the last column is refused with a driver error rather than read.
  EXPECT_EQ(cursor->getString(301, buf, &blank), dbx::DBXERR_DRIVERERROR);
}

}  // namespace
}  // namespace kestrix

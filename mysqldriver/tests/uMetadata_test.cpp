// The metadata object and its four cursors against the private MariaDB. Tables are
// named after this test binary and test, so parallel runs do not meet.
#include "uMetadata.h"

#include <unistd.h>

#include <map>

#include "kxtest.h"

namespace kestrix::test {
namespace {

// Fixture that connects to the server ServerTest provides and fetches the metadata object into
// meta. It records every table it creates so that TearDown drops them.
class MetaDataTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // A skipped or already failed base setup leaves no usable connection, so no connection is
    // attempted.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(connect(), 0) << errorOf(connection.get());
    // meta is filled through Ref::out and every test uses it. A fatal failure here keeps the test
    // body from running.
    ASSERT_EQ(connection->getSQLMetaData(meta.out()), 0) << errorOf(connection.get());
  }
  void TearDown() override {
    // IF EXISTS lets a name whose CREATE failed or that a test dropped itself pass without error.
    for (const auto& t : tables_) exec("DROP TABLE IF EXISTS " + t);
  }
  // A table of this test, dropped again at its end. Its name carries the process id, so
  // that runs from several build trees against one server do not meet.
  std::string table(const std::string& suffix, const std::string& definition) {
    // With process id 4242 and suffix tab_a, the name is kxdrv_m4242_tab_a.
    std::string name = prefix() + suffix;
    // Dropping first clears a leftover from an earlier run that got the same process id.
    exec("DROP TABLE IF EXISTS " + name);
    exec("CREATE TABLE " + name + " " + definition);
    // Recorded only once the CREATE has been sent, so TearDown drops every table this returns.
    tables_.push_back(name);
    return name;
  }
  static std::string prefix() { return "kxdrv_m" + std::to_string(getpid()) + "_"; }
  // Every delivered row of cursor, each as column name -> value ("<NULL>" for NULL);
  // integers are read with the getter their layout type asks for.
  std::vector<std::map<std::string, std::string>> rows(dbx::ISQLCursor* cursor) {
    std::vector<std::map<std::string, std::string>> out;
    uint16_t count = 0;
    EXPECT_EQ(cursor->getColumnCount(&count), 0);
    while (cursor->next() == 0) {
      auto& row = out.emplace_back();
      for (uint16_t col = 1; col <= count; ++col) {
        char name[64];
        // sub starts at 9, so the check below proves that getColumnType wrote 0 rather than
        // leaving it untouched.
        uint16_t type = 0, sub = 9;
        EXPECT_EQ(cursor->getColumnName(col, name), 0);
        EXPECT_EQ(cursor->getColumnType(col, &type, &sub), 0);
        EXPECT_EQ(sub, 0);
        bool blank = false;
        std::string value;
        if (type == dbx::fldZSTRING) {
          char buf[256];
          EXPECT_EQ(cursor->getString(col, buf, &blank), 0) << name;
          value = buf;
        } else if (type == dbx::fldINT16) {
          int16_t v = 0;
          EXPECT_EQ(cursor->getShort(col, &v, &blank), 0) << name;
          value = std::to_string(v);
        } else {
          int32_t v = 0;
          EXPECT_EQ(cursor->getLong(col, &v, &blank), 0) << name;
          value = std::to_string(v);
        }
        // A set blank flag replaces whatever the getter left in value.
        row[name] = blank ? "<NULL>" : value;
      }
    }
    return out;
  }
  // Wrap the length and precision getters so that a failed call records a failure and yields 0.
  uint32_t columnLength(dbx::ISQLCursor* cursor, uint16_t column) {
    uint32_t n = 0;
    EXPECT_EQ(cursor->getColumnLength(column, &n), 0);
    return n;
  }
  int16_t columnPrecision(dbx::ISQLCursor* cursor, uint16_t column) {
    int16_t n = 0;
    EXPECT_EQ(cursor->getColumnPrecision(column, &n), 0);
    return n;
  }

  Ref<dbx::ISQLMetaData> meta;
  // Names made by table(), dropped in TearDown.
  std::vector<std::string> tables_;
};

TEST_F(MetaDataTest, Options) {
  const auto& server = vlt::test::mysqlServer();
  EXPECT_EQ(stringOption(meta.get(), dbx::eMetaDatabaseName), server.database);
  EXPECT_NE(stringOption(meta.get(), dbx::eMetaDatabaseVersion).find("MariaDB"), std::string::npos);
  // The driver reports an empty object quote character and a backslash as its escape character.
  EXPECT_EQ(stringOption(meta.get(), dbx::eMetaObjectQuoteChar), "");
  EXPECT_EQ(stringOption(meta.get(), dbx::eMetaSQLEscapeChar), "\\");
  // Catalog and schema names are accepted and read back exactly as set.
  ASSERT_EQ(meta->SetOption(dbx::eMetaCatalogName, str("cat")), 0);
  ASSERT_EQ(meta->SetOption(dbx::eMetaSchemaName, str("sch")), 0);
  EXPECT_EQ(stringOption(meta.get(), dbx::eMetaCatalogName), "cat");
  EXPECT_EQ(stringOption(meta.get(), dbx::eMetaSchemaName), "sch");
  // v starts at 12345 to show that GetOption wrote it. isBool options are compared on their low 16
  // bits, sign-extended, so 0xFFFF reads as -1 whatever the upper half holds.
  struct Case {
    dbx::TSQLMetaDataOption option;
    int32_t value;
    bool isBool;
  } cases[] = {
      {dbx::eMetaTransactionIsoLevel, 0, false},   {dbx::eMetaSupportsTransaction, -1, true},
      {dbx::eMetaMaxObjectNameLength, 64, false},  {dbx::eMetaMaxColumnsInTable, 1000, false},
      {dbx::eMetaMaxColumnsInSelect, 1000, false}, {dbx::eMetaMaxRowSize, 65536, false},
      {dbx::eMetaMaxSQLLength, 65536, false},      {dbx::eMetaProcSupportsCursor, 0, true},
      {dbx::eMetaProcSupportsCursors, 0, true},    {dbx::eMetaSupportsTransactions, 0, true},
  };
  for (const auto& c : cases) {
    int32_t v = 12345;
    ASSERT_EQ(meta->GetOption(c.option, &v, sizeof v, nullptr), 0);
    EXPECT_EQ(c.isBool ? int32_t(int16_t(v & 0xffff)) : v, c.value) << c.option;
  }
  char buf[8];
  // An option number the metadata object does not handle is refused with NOTSUPPORTED, and the
  // message quotes the raw number.
  EXPECT_EQ(meta->GetOption(dbx::TSQLMetaDataOption(16), buf, 8, nullptr),
            dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(meta.get()), "Invalid option to ISQLConnection.GetOption call: \"16\"");
  // eMetaMaxRowSize can be read but not set. The message quotes its number, 9.
  EXPECT_EQ(meta->SetOption(dbx::eMetaMaxRowSize, 1), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(meta.get()), "Invalid option to ISQLMetaData.SetOption call: \"9\"");
}

// Each refused request sets the meta object's error text. Texts are compared exactly, so the
// message with no trailing period is told apart from the others.
TEST_F(MetaDataTest, UnsupportedRequests) {
  Ref<dbx::ISQLCursor> cursor;
  EXPECT_EQ(meta->getObjectList(dbx::eObjTypeDataType, cursor.out()), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(meta.get()), "Feature not implemented.");
  EXPECT_EQ(meta->getTables("", dbx::eSQLView, cursor.out()), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(meta.get()), "Feature not implemented");
  EXPECT_EQ(meta->getProcedures("", 0, cursor.out()), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(meta.get()), "Feature not implemented.");
  EXPECT_EQ(meta->getProcedureParams("", "", cursor.out()), dbx::DBXERR_NOTSUPPORTED);
  // eSQLRowVersion and a missing table name are driver errors, not NOTSUPPORTED.
  EXPECT_EQ(meta->getColumns("t", "", dbx::eSQLRowVersion, cursor.out()), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(meta.get()), "RowVersion is not supported in MySQL.");
  EXPECT_EQ(meta->getColumns("", "", 0, cursor.out()), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(meta.get()), "Missing the table name to get the columns.");
  EXPECT_EQ(meta->getIndices(nullptr, 0, cursor.out()), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(meta.get()), "Missing the table name to get the indices.");
  // A table that does not exist passes on the server's error number 1146 and its reason. The
  // reason comes from the server, so only the prefix is matched.
  EXPECT_EQ(meta->getIndices("kxdrv_meta_missing", 0, cursor.out()), dbx::DBXERR_DRIVERERROR);
  EXPECT_TRUE(
      errorOf(meta.get())
          .starts_with("Failed to query the server for indices.(Error \"1146\"; Reason \""));
  EXPECT_EQ(meta->getColumns("kxdrv_meta_missing", "", 0, cursor.out()), dbx::DBXERR_DRIVERERROR);
  EXPECT_TRUE(errorOf(meta.get()).starts_with("Failed to query the server.(Error \"1146\""));
  // None of the failing calls handed out a cursor.
  EXPECT_FALSE(cursor);
}

TEST_F(MetaDataTest, ObjectsAndTables) {
  const std::string a = table("tab_a", "(n INT)");
  const std::string b = table("tab_b", "(n INT)");
  const auto& server = vlt::test::mysqlServer();
  Ref<dbx::ISQLCursor> cursor;
  // The LIKE pattern prefix() + tab_% matches this process's two tables only.
  ASSERT_EQ(meta->getTables((prefix() + "tab_%").c_str(), dbx::eSQLTable, cursor.out()), 0);
  auto got = rows(cursor.get());
  ASSERT_EQ(got.size(), 2u);
  // RECNO numbers the delivered rows from 1.
  EXPECT_EQ(got[0]["RECNO"], "1");
  EXPECT_EQ(got[1]["RECNO"], "2");
  EXPECT_EQ(got[1]["TABLE_NAME"], b);
  EXPECT_EQ(got[1]["CATALOG_NAME"], server.database);
  // For eSQLTable, SCHEMA_NAME is NULL and TABLE_TYPE reads 1.
  EXPECT_EQ(got[1]["SCHEMA_NAME"], "<NULL>");
  EXPECT_EQ(got[1]["TABLE_TYPE"], "1");
  // Text columns are sized to their widest value plus a terminator: the database name, and the
  // table names for column 4, which are all the same length. Column 5 takes four bytes.
  EXPECT_EQ(columnLength(cursor.get(), 2), server.database.size() + 1);
  EXPECT_EQ(columnLength(cursor.get(), 4), a.size() + 1);
  EXPECT_EQ(columnLength(cursor.get(), 5), 4u);

  // The pattern reaches the server escaped, so its quotes match literally and nothing is found.
  ASSERT_EQ(meta->getTables("x' OR '1", dbx::eSQLTable, cursor.out()), 0) << "pattern escaped";
  EXPECT_TRUE(rows(cursor.get()).empty());

  // Lists the OBJECT_NAME of each row getObjectList gives for type, or nothing when no cursor came
  // back.
  auto names = [&](dbx::TSQLObjectType type) {
    Ref<dbx::ISQLCursor> c;
    EXPECT_EQ(meta->getObjectList(type, c.out()), 0) << errorOf(meta.get());
    std::vector<std::string> out;
    if (c) {
      for (auto& row : rows(c.get())) out.push_back(row["OBJECT_NAME"]);
    }
    return out;
  };
  auto has = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  // Only membership is checked, since the server may hold other databases, tables and users too.
  EXPECT_TRUE(has(names(dbx::eObjTypeDatabase), server.database));
  EXPECT_TRUE(has(names(dbx::eObjTypeTable), a));
  EXPECT_TRUE(has(names(dbx::eObjTypeUser), server.user));
}

TEST_F(MetaDataTest, Columns) {
  const std::string t =
      table("cols",
            "(id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) CHARACTER SET latin1 NOT NULL "
            "DEFAULT 'x', note TEXT, `order` BIGINT, amount DECIMAL(8,2))");
  exec("INSERT INTO " + t + " (name) VALUES ('twelve chars'), ('short')");
  Ref<dbx::ISQLCursor> cursor;
  ASSERT_EQ(meta->getColumns(t.c_str(), "", 0, cursor.out()), 0) << errorOf(meta.get());
  uint16_t count = 0;
  EXPECT_EQ(cursor->getColumnCount(&count), 0);
  // getColumns has 14 layout columns. Column 4 holds the table name: its length is the name plus a
  // terminator, and its precision is the name alone.
  EXPECT_EQ(count, 14);
  EXPECT_EQ(columnLength(cursor.get(), 4), t.size() + 1);
  EXPECT_EQ(columnPrecision(cursor.get(), 4), int16_t(t.size()));
  auto got = rows(cursor.get());
  // One row per table column, in table order.
  ASSERT_EQ(got.size(), 5u);
  // Expected values as rows() renders them. For the name column, length 12 equals the longest
  // inserted value, 'twelve chars', while precision 40 is the declared size. TEXT reports
  // precision 65535 and length 0.
  struct Case {
    const char* name;
    const char *position, *type, *dataType, *subType, *precision, *length, *nullable;
  } cases[] = {
      {"id", "1", "5", "6", "29", "11", "4", "78"},
      {"name", "2", "8", "1", "0", "40", "12", "78"},
      {"note", "3", "0", "3", "22", "65535", "0", "89"},
      {"order", "4", "0", "8", "0", "20", "34", "89"},
      {"amount", "5", "0", "8", "0", "10", "34", "89"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto& row = got[i];
    const Case& c = cases[i];
    EXPECT_EQ(row["COLUMN_NAME"], c.name);
    EXPECT_EQ(row["TABLE_NAME"], t);
    EXPECT_EQ(row["COLUMN_POSITION"], c.position) << c.name;
    EXPECT_EQ(row["COLUMN_TYPE"], c.type) << c.name;
    EXPECT_EQ(row["COLUMN_DATATYPE"], c.dataType) << c.name;
    EXPECT_EQ(row["COLUMN_SUBTYPE"], c.subType) << c.name;
    EXPECT_EQ(row["COLUMN_PRECISION"], c.precision) << c.name;
    EXPECT_EQ(row["COLUMN_LENGTH"], c.length) << c.name;
    EXPECT_EQ(row["COLUMN_NULLABLE"], c.nullable) << c.name;
    EXPECT_EQ(row["COLUMN_SCALE"], "0");
  }
  // The type name carries the declared size as the server spells it.
  EXPECT_EQ(got[1]["COLUMN_TYPENAME"], "varchar(40)");

  // Rows of each filter must arrive in the listed order, with RECNO counting 1, 2, ... within the
  // filtered set rather than by table position. The pattern n% matches both name and note.
  struct Filter {
    const char* pattern;
    uint32_t flags;
    std::vector<std::string> names;
  } filters[] = {
      {"", dbx::eSQLRowId, {"id"}},
      {"", dbx::eSQLAutoIncr, {"id"}},
      {"", dbx::eSQLDefault, {"name"}},                 // RECNO 1 although "id" precedes it
      {"", dbx::eSQLDefault | dbx::eSQLRowId, {"id"}},  // only the first flag applies
      {"n%", 0, {"name", "note"}},
  };
  for (const auto& f : filters) {
    ASSERT_EQ(meta->getColumns(t.c_str(), f.pattern, f.flags, cursor.out()), 0);
    auto filtered = rows(cursor.get());
    ASSERT_EQ(filtered.size(), f.names.size()) << f.flags;
    for (size_t i = 0; i < filtered.size(); ++i) {
      EXPECT_EQ(filtered[i]["COLUMN_NAME"], f.names[i]);
      EXPECT_EQ(filtered[i]["RECNO"], std::to_string(i + 1));
    }
  }
  // The connection's object name stands in for a missing table argument.
  ASSERT_EQ(connection->SetOption(dbx::eConnObjectName, str(t.c_str())), 0);
  // With an empty table argument and the pattern id, the one id column of t comes back.
  ASSERT_EQ(meta->getColumns("", "id", 0, cursor.out()), 0);
  EXPECT_EQ(rows(cursor.get()).size(), 1u);
}

TEST_F(MetaDataTest, ColumnsWithoutAPrimaryKey) {
  const std::string t = table("nokey", "(a INT, b INT)");
  Ref<dbx::ISQLCursor> cursor;
  ASSERT_EQ(meta->getColumns(t.c_str(), "", dbx::eSQLRowId, cursor.out()), 0);
  // With eSQLRowId and no primary key, the cursor opens but has no row, so the first next is
  // already EOF.
  EXPECT_EQ(cursor->next(), dbx::DBXERR_EOF);
}

TEST_F(MetaDataTest, Indices) {
  const std::string t =
      table("idx",
            "(id INT PRIMARY KEY, code VARCHAR(10), grp INT, UNIQUE KEY u_code (code), "
            "KEY k_grp (grp))");
  Ref<dbx::ISQLCursor> cursor;
  ASSERT_EQ(meta->getIndices(t.c_str(), 0, cursor.out()), 0) << errorOf(meta.get());
  uint16_t count = 0;
  EXPECT_EQ(cursor->getColumnCount(&count), 0);
  // Eleven layout columns. Column 6 holds index names, and its precision is the seven characters
  // of the longest, PRIMARY.
  EXPECT_EQ(count, 11);
  EXPECT_EQ(columnLength(cursor.get(), 6), 8u) << "PRIMARY and its NUL";
  EXPECT_EQ(columnPrecision(cursor.get(), 6), 7);
  auto got = rows(cursor.get());
  ASSERT_EQ(got.size(), 3u);
  struct Case {
    const char *index, *column, *type;
  } cases[] = {{"PRIMARY", "id", "6"}, {"u_code", "code", "2"}, {"k_grp", "grp", "1"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i]["INDEX_NAME"], cases[i].index);
    EXPECT_EQ(got[i]["COLUMN_NAME"], cases[i].column);
    EXPECT_EQ(got[i]["INDEX_TYPE"], cases[i].type) << cases[i].index;
    EXPECT_EQ(got[i]["PKEY_NAME"], "PRIMARY");
    EXPECT_EQ(got[i]["TABLE_NAME"], t);
    EXPECT_EQ(got[i]["COLUMN_POSITION"], "1");
    EXPECT_EQ(got[i]["SORT_ORDER"], "A");
    EXPECT_EQ(got[i]["FILTER"], "<NULL>");
    EXPECT_EQ(got[i]["RECNO"], std::to_string(i + 1));
  }
  // eSQLUnique takes in the primary key as well as u_code.
  struct Filter {
    uint32_t flags;
    std::vector<std::string> names;
  } filters[] = {{dbx::eSQLNonUnique, {"k_grp"}},
                 {dbx::eSQLUnique, {"PRIMARY", "u_code"}},
                 {dbx::eSQLPrimaryKey, {"PRIMARY"}}};
  for (const auto& f : filters) {
    ASSERT_EQ(meta->getIndices(t.c_str(), f.flags, cursor.out()), 0);
    auto filtered = rows(cursor.get());
    ASSERT_EQ(filtered.size(), f.names.size()) << f.flags;
    for (size_t i = 0; i < filtered.size(); ++i) {
      EXPECT_EQ(filtered[i]["INDEX_NAME"], f.names[i]);
      EXPECT_EQ(filtered[i]["RECNO"], std::to_string(i + 1));
    }
  }
}

TEST_F(MetaDataTest, CursorCodesAndTexts) {
  const std::string t = table("cur", "(n INT)");
  Ref<dbx::ISQLCursor> cursor;
  ASSERT_EQ(meta->getTables(t.c_str(), dbx::eSQLTable, cursor.out()), 0);
  ASSERT_EQ(cursor->next(), 0);
  char buf[64];
  bool blank = false;
  int32_t n = 0;
  // getString on column 1 is refused, and the message reports a field count of 1.
  EXPECT_EQ(cursor->getString(1, buf, &blank), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(cursor.get()), "Field with index \"1\" not found. (Fields count = \"1\")");
  // A getter that does not fit the column is a driver error whose message names a type and the
  // column.
  EXPECT_EQ(cursor->getLong(4, &n, &blank), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(cursor.get()),
            "Invalid value request. (Fields type \"Short\" Column number = \"4\")");
  EXPECT_EQ(cursor->getColumnName(6, buf), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(cursor.get()), "Invalid field index: \"6\"");
  // Each of these getters fails alike on column 5. The message quotes the requested kind, so one
  // loop checks them all.
  struct Case {
    dbx::SQLResult (*call)(dbx::ISQLCursor*, void*);
    const char* type;
  } cases[] = {
      {[](dbx::ISQLCursor* c, void* b) { return c->getDouble(5, b, nullptr); }, "Double"},
      {[](dbx::ISQLCursor* c, void* b) { return c->getBcd(5, b, nullptr); }, "BCD"},
      {[](dbx::ISQLCursor* c, void* b) { return c->getTimeStamp(5, b, nullptr); }, "TimeStamp"},
      {[](dbx::ISQLCursor* c, void* b) { return c->getTime(5, b, nullptr); }, "Time"},
      {[](dbx::ISQLCursor* c, void* b) { return c->getDate(5, b, nullptr); }, "Date"},
      {[](dbx::ISQLCursor* c, void* b) { return c->getBytes(5, b, nullptr); }, "Bytes"},
      {[](dbx::ISQLCursor* c, void* b) { return c->getBlob(5, b, nullptr, 1); }, "Blob"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(cursor.get(), buf), dbx::DBXERR_DRIVERERROR) << c.type;
    EXPECT_EQ(errorOf(cursor.get()), std::string("Invalid value request. (Fields type \"") +
                                         c.type + "\" Column number = \"5\")");
  }
  uint32_t size = 0;
  EXPECT_EQ(cursor->getBlobSize(5, &size, &blank), dbx::DBXERR_DRIVERERROR);
  EXPECT_EQ(errorOf(cursor.get()),
            "Invalid value (size) request. (Fields type \"Blob\" Column number = \"5\")");
  // A null value pointer is an invalid parameter, not a driver error.
  EXPECT_EQ(cursor->getLong(5, nullptr, &blank), dbx::DBXERR_INVALIDPARAM);
  // No option of a metadata cursor can be set.
  EXPECT_EQ(cursor->SetOption(dbx::eCurObjectAttrName, 0), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(cursor.get()), "All metadata cursor properties are read-only.");
  EXPECT_EQ(cursor->GetOption(dbx::eCurObjectTypeName, buf, 64, nullptr), dbx::DBXERR_NOTSUPPORTED);
  EXPECT_EQ(errorOf(cursor.get()), "Invalid option to ISQLCursor.GetOption call: \"1\"");
  bool flag = false;
  // Column 4 reports read-only and not nullable.
  EXPECT_EQ(cursor->isReadOnly(4, &flag), 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(cursor->isNullable(4, &flag), 0);
  EXPECT_FALSE(flag);
  // The one matching table has been read, so the next call reaches EOF.
  EXPECT_EQ(cursor->next(), dbx::DBXERR_EOF);
}

}  // namespace
}  // namespace kestrix::test

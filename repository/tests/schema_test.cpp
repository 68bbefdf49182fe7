// The MySQL install script run from scratch on the private MariaDB (strict mode), then
// every table, column and key checked, the catalogue rows, the widths that strict mode
// would otherwise refuse, the database-kept COMPLETED time and instance numbering.
#include "schema.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "repotestdb.h"

namespace vlt {
namespace {

using test::RepoTestDb;

// One expected column as information_schema.columns reports it. COLUMN_TYPE is compared as text
// with its display width, so "int(11)" and not "int", and nullable stands for IS_NULLABLE being
// "YES".
struct Column {
  const char* name;
  const char* type;
  bool nullable;
};

// Every table with its columns in order (WF_INSTANCE_LOG is inserted without a column
// list, so its order is part of the format).
const std::map<std::string, std::vector<Column>> kTables = {
    {"WF_CLAIM",
     {{"KIND", "varchar(16)", false},
      {"CLAIM_KEY", "varchar(255)", false},
      {"OWNER", "varchar(128)", false},
      {"EXPIRES", "datetime", false},
      {"STATE", "varchar(3)", false}}},
    {"WF_PROCESS",
     {{"PROCESS", "varchar(90)", false},
      {"PARMS", "varchar(1024)", false},
      {"DESCRIPTION", "longtext", true},
      {"DIAGRAM", "longtext", true},
      {"START_NODE", "varchar(128)", true},
      {"LOOP_MODE", "int(11)", true}}},
    {"WF_PROCESS_NODE",
     {{"PROCESS", "varchar(90)", false},
      {"NODE", "varchar(128)", false},
      {"NODE_DESC", "varchar(255)", true},
      {"NODE_TYPE", "varchar(32)", true},
      {"END_PROCESS", "varchar(1)", true},
      {"ASYNC_OR_SYNC", "varchar(1)", true},
      {"CREATE_OR_APPEND", "varchar(1)", true},
      {"VAL", "longtext", true}}},
    {"WF_PROCESS_SEQ",
     {{"ROW_ID", "bigint(20)", false},
      {"PROCESS", "varchar(90)", false},
      {"NODE", "varchar(128)", false},
      {"NEXT_NODE", "varchar(128)", true}}},
    {"WF_PROCESS_BIND",
     {{"ROW_ID", "bigint(20)", false},
      {"PROCESS", "varchar(90)", false},
      {"NODE", "varchar(128)", false},
      {"BIND_ID", "varchar(255)", false},
      {"BIND_VAL", "text", true}}},
    {"WF_PROCESS_METRIC",
     {{"ROW_ID", "bigint(20)", false},
      {"PROCESS", "varchar(90)", false},
      {"FROM_NODE", "varchar(128)", false},
      {"TO_NODE", "varchar(128)", false},
      {"DESCR", "varchar(255)", true},
      {"HOURS", "int(11)", true},
      {"HANDLE_NODE", "varchar(128)", true}}},
    {"WF_INSTANCE",
     {{"PROCESS", "varchar(90)", false},
      {"INSTANCE", "int(11)", false},
      {"PARMETC", "longtext", false},
      {"STATUS", "varchar(3)", false},
      {"PRIOR_PROCESS", "varchar(90)", false},
      {"PRIOR_INSTANCE", "int(11)", false},
      {"STATUS_DTTM", "datetime", false},
      {"CLAIM_OWNER", "varchar(128)", true},
      {"CLAIM_EXPIRES", "datetime", true}}},
    {"WF_INSTANCE_NODE",
     {{"ROW_ID", "bigint(20)", false},
      {"PROCESS", "varchar(90)", false},
      {"INSTANCE", "int(11)", false},
      {"NODE", "varchar(128)", false},
      {"NODE_STATUS", "varchar(3)", false},
      {"NEXT_NODE", "varchar(128)", true},
      {"VAL", "longtext", true},
      {"COMPLETED", "datetime", false}}},
    {"WF_METRIC_HIT",
     {{"PROCESS", "varchar(90)", false},
      {"INSTANCE", "int(11)", false},
      {"FROM_NODE", "varchar(128)", false},
      {"TO_NODE", "varchar(128)", false},
      {"HOURS", "int(11)", false},
      {"FROM_DONE", "datetime", false},
      {"HANDLE_NODE", "varchar(128)", true},
      {"FIRED", "datetime", false},
      {"STARTED", "datetime", true},
      {"RAN", "datetime", true}}},
    {"WF_INSTANCE_LOG",
     {{"ROW_ID", "bigint(20)", false},
      {"PROCESS", "varchar(90)", false},
      {"INSTANCE", "int(11)", false},
      {"NODE", "varchar(128)", false},
      {"COMPLETED", "datetime", true},
      {"EMAIL_ID", "varchar(20)", true},
      {"EMAIL_FROM", "text", true},
      {"EMAIL_TO", "longtext", true},
      {"EMAIL_CC", "longtext", true},
      {"EMAIL_SUBJECT", "text", true},
      {"EMAIL_BODY", "longtext", true},
      {"EMAIL_CONTENT", "varchar(50)", true},
      {"SQL", "longtext", true},
      {"SQL_RESULT", "longtext", true}}},
    {"WF_SYSTEM_LOG",
     {{"ROW_ID", "bigint(20)", false},
      {"LOG_DATETIME", "datetime", false},
      {"PARMS", "longtext", false},
      {"LOG_MESSAGE", "longtext", false}}},
    {"WF_SETTINGS",
     {{"ROW_ID", "bigint(20)", false},
      {"SECTION", "varchar(64)", false},
      {"IDENTIFIER", "varchar(64)", false},
      {"VAL", "text", true}}},
    {"WF_SENT_MAIL",
     {{"MAIL_ID", "varchar(16)", false},
      {"MESSAGE_ID", "varchar(255)", false},
      {"PROCESS", "varchar(90)", false},
      {"INSTANCE", "int(11)", false},
      {"NODE", "varchar(128)", false},
      {"SEQ", "int(11)", false},
      {"SENT_DTTM", "datetime", false}}},
    {"WF_EMAIL_HDR",
     {{"EMAIL_ID", "varchar(20)", false},
      {"EMAIL_NAME", "varchar(255)", true},
      {"EMAIL_SUBJECT", "text", true},
      {"EMAIL_BODY", "longtext", true},
      {"EMAIL_CONTENT", "varchar(50)", true}}},
    {"WF_SQL_HDR",
     {{"SQL_ID", "varchar(64)", false},
      {"SQL_NAME", "varchar(255)", true},
      {"SQL_SOURCE", "varchar(255)", true},
      {"SQL", "longtext", true}}},
    {"WF_USER",
     {{"USERID", "varchar(64)", false},
      {"PASSWORD", "varchar(255)", true},
      {"NAME", "varchar(255)", true},
      {"EMAIL", "varchar(255)", true},
      {"PHONE", "varchar(64)", true},
      {"EXPIRY_DTTM", "datetime", true},
      {"SIGNON_DTTM", "datetime", true},
      {"SIGNON_COUNT", "int(11)", true}}},
    {"WF_ROLE",
     {{"ROW_ID", "bigint(20)", false},
      {"ROLE", "varchar(64)", false},
      {"FUNCTION", "varchar(64)", false}}},
    {"WF_USER_ROLE",
     {{"ROW_ID", "bigint(20)", false},
      {"USERID", "varchar(64)", false},
      {"ROLE", "varchar(64)", false}}},
    {"WF_FUNCTION", {{"FUNCTION", "varchar(64)", false}, {"FUNCTION_DESC", "varchar(255)", true}}},
};

// Each test builds its own RepoTestDb, which creates a database under a fresh name before the test
// and drops it afterwards. Rows a test writes therefore never reach the next one, and the tests
// can run in any order.
class InstalledRepository : public ::testing::Test {
 protected:
  // A database that could not be created, reached or installed ends the test here, with
  // db_.error() as the message, before any check reads from it.
  void SetUp() override { ASSERT_TRUE(db_.ok()) << db_.error(); }

  // The single value of a query, "<NULL>" for NULL; fails the test on an error.
  std::string value(const std::string& sql) {
    std::string error;
    const auto rows = db_.query(sql, &error);
    // The error is an EXPECT, not an ASSERT, so a failed query still returns one of the
    // placeholders and the caller's comparison fails with it.
    EXPECT_EQ(error, "") << sql;
    // No row reads as "<no row>" rather than "<NULL>", so a missing setting and a setting with no
    // value fail with different messages.
    if (rows.empty() || rows[0].empty()) return "<no row>";
    return rows[0][0].value_or("<NULL>");
  }
  // An ASSERT inside a void helper returns only from the helper; the test is marked failed but
  // goes on with its next statement.
  void exec(const std::string& sql) { ASSERT_EQ(db_.exec(sql), "") << sql; }

  // The tag becomes part of the database name, lower-cased and cut to 36 characters, followed by
  // the process id and a counter.
  RepoTestDb db_{"repository_schema"};
};

// kTables is a std::map, so its names come out sorted, and the query sorts by TABLE_NAME too. The
// two lists must then be equal, so an extra table fails here just as a missing one does.
TEST_F(InstalledRepository, EveryTableAndColumn) {
  std::string error;
  const auto tables = db_.query(
      "select TABLE_NAME from information_schema.tables where TABLE_SCHEMA = database() "
      "order by TABLE_NAME",
      &error);
  ASSERT_EQ(error, "");
  std::vector<std::string> names;
  for (const auto& row : tables) names.push_back(*row[0]);
  std::vector<std::string> expected;
  for (const auto& [name, columns] : kTables) expected.push_back(name);
  EXPECT_EQ(names, expected);

  // Columns come back in ORDINAL_POSITION order and are matched by position, so a moved column
  // fails like a renamed or retyped one.
  for (const auto& [table, columns] : kTables) {
    const auto rows = db_.query(
        "select COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE from information_schema.columns "
        "where TABLE_SCHEMA = database() and TABLE_NAME = '" +
            table + "' order by ORDINAL_POSITION",
        &error);
    ASSERT_EQ(error, "");
    // The count is asserted first because the loop indexes rows by the expected columns and would
    // read past a shorter result.
    ASSERT_EQ(rows.size(), columns.size()) << table;
    for (size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(*rows[i][0], columns[i].name) << table << " column " << i + 1;
      EXPECT_EQ(*rows[i][1], columns[i].type) << table << "." << columns[i].name;
      EXPECT_EQ(*rows[i][2], columns[i].nullable ? "YES" : "NO") << table << "." << columns[i].name;
    }
  }
}

// information_schema.statistics has one row per column of each index. Grouping by table, index and
// NON_UNIQUE, and joining the columns in SEQ_IN_INDEX order, gives one line per index, such as
// "WF_CLAIM PRIMARY 0 KIND,CLAIM_KEY", where 0 means unique.
TEST_F(InstalledRepository, KeysAndIndexes) {
  std::string error;
  const auto rows = db_.query(
      "select TABLE_NAME, INDEX_NAME, NON_UNIQUE, "
      "group_concat(COLUMN_NAME order by SEQ_IN_INDEX) from information_schema.statistics "
      "where TABLE_SCHEMA = database() group by TABLE_NAME, INDEX_NAME, NON_UNIQUE "
      "order by TABLE_NAME, INDEX_NAME",
      &error);
  ASSERT_EQ(error, "");
  std::vector<std::string> got;
  for (const auto& r : rows) got.push_back(*r[0] + " " + *r[1] + " " + *r[2] + " " + *r[3]);
  // Both secondary keys of WF_SENT_MAIL carry NON_UNIQUE 0. The database refuses a second row with
  // the same MESSAGE_ID, or with the same PROCESS, INSTANCE, NODE and SEQ.
  const std::vector<std::string> expected = {
      "WF_CLAIM PRIMARY 0 KIND,CLAIM_KEY",
      "WF_CLAIM WF_CLAIM_EXPIRES 1 KIND,EXPIRES",
      "WF_EMAIL_HDR PRIMARY 0 EMAIL_ID",
      "WF_FUNCTION PRIMARY 0 FUNCTION",
      "WF_INSTANCE PRIMARY 0 PROCESS,INSTANCE",
      "WF_INSTANCE WF_INSTANCE_STATUS 1 STATUS",
      "WF_INSTANCE_LOG PRIMARY 0 ROW_ID",
      "WF_INSTANCE_LOG WF_INSTANCE_LOG_INSTANCE 1 PROCESS,INSTANCE,COMPLETED",
      "WF_INSTANCE_NODE PRIMARY 0 ROW_ID",
      "WF_INSTANCE_NODE WF_INSTANCE_NODE_METRIC 1 PROCESS,NODE,NODE_STATUS",
      "WF_INSTANCE_NODE WF_INSTANCE_NODE_NODE 1 PROCESS,INSTANCE,NODE",
      "WF_INSTANCE_NODE WF_INSTANCE_NODE_STATUS 1 PROCESS,INSTANCE,NODE_STATUS",
      "WF_METRIC_HIT PRIMARY 0 PROCESS,INSTANCE,FROM_NODE,TO_NODE,HOURS,FROM_DONE",
      "WF_PROCESS PRIMARY 0 PROCESS",
      "WF_PROCESS_BIND PRIMARY 0 ROW_ID",
      "WF_PROCESS_BIND WF_PROCESS_BIND_NODE 1 PROCESS,NODE",
      "WF_PROCESS_METRIC PRIMARY 0 ROW_ID",
      "WF_PROCESS_METRIC WF_PROCESS_METRIC_FROM 1 PROCESS,FROM_NODE,TO_NODE",
      "WF_PROCESS_NODE PRIMARY 0 PROCESS,NODE",
      "WF_PROCESS_SEQ PRIMARY 0 ROW_ID",
      "WF_PROCESS_SEQ WF_PROCESS_SEQ_NODE 1 PROCESS,NODE,NEXT_NODE",
      "WF_ROLE PRIMARY 0 ROW_ID",
      "WF_ROLE WF_ROLE_ROLE 1 ROLE",
      "WF_SENT_MAIL PRIMARY 0 MAIL_ID",
      "WF_SENT_MAIL WF_SENT_MAIL_MESSAGE 0 MESSAGE_ID",
      "WF_SENT_MAIL WF_SENT_MAIL_NODE 0 PROCESS,INSTANCE,NODE,SEQ",
      "WF_SETTINGS PRIMARY 0 ROW_ID",
      "WF_SETTINGS WF_SETTINGS_IDENTIFIER 1 SECTION,IDENTIFIER",
      "WF_SQL_HDR PRIMARY 0 SQL_ID",
      "WF_SYSTEM_LOG PRIMARY 0 ROW_ID",
      "WF_SYSTEM_LOG WF_SYSTEM_LOG_DATETIME 1 LOG_DATETIME",
      "WF_USER PRIMARY 0 USERID",
      "WF_USER_ROLE PRIMARY 0 ROW_ID",
      "WF_USER_ROLE WF_USER_ROLE_ROLE 1 ROLE",
      "WF_USER_ROLE WF_USER_ROLE_USERID 1 USERID",
  };
  // Comparing whole lists catches an index that was added, dropped or renamed, or whose columns
  // were reordered.
  EXPECT_EQ(got, expected);
}

// Every row of WF_SETTINGS as it stands after a fresh install, keyed "SECTION/IDENTIFIER". An
// empty default is the empty string, which differs from a NULL shown as "<NULL>".
TEST_F(InstalledRepository, SettingsCatalogueWithDefaults) {
  const std::map<std::string, std::string> expected = {
      {"SYSTEM/STATUS", "ON"},
      {"SYSTEM/EMAIL_ID", "0"},
      {"OPTIONS/DELETECONFIRM", "-1"},
      {"CONNECTIONS/CORPTYPE", ""},
      {"CONNECTIONS/CORPHOST", ""},
      {"CONNECTIONS/CORPNAME", ""},
      {"CONNECTIONS/CORPUSERID", ""},
      {"CONNECTIONS/CORPPASSWORD", ""},
      {"CONNECTIONS/EMAILSERVER", ""},
      {"CONNECTIONS/EMAILPORT", "25"},
      {"CONNECTIONS/EMAILDEFAULT", ""},
      {"CONNECTIONS/EMAILUSERID", ""},
      {"CONNECTIONS/EMAILPASSWORD", ""},
      {"CONNECTIONS/EMAILTLS", "OFF"},
      {"CONNECTIONS/EMAILCAFILE", ""},
      {"CONNECTIONS/EMAILCOPYFROM", ""},
      {"INTEGRATIONS/DBPOLEMINS", "1"},
      {"INTEGRATIONS/INTERFACETABLE", ""},
      {"INTEGRATIONS/PARMPROCESS", ""},
      {"INTEGRATIONS/PARMINSTANCE", ""},
      {"INTEGRATIONS/PARMCUSTOM", ""},
      {"INTEGRATIONS/POPHOSTNAME", ""},
      {"INTEGRATIONS/POPACCOUNTNAME", ""},
      {"INTEGRATIONS/POPPASSWORD", ""},
      {"INTEGRATIONS/MAXENGINES", "4"},
      {"INTEGRATIONS/CLAIMSECONDS", "300"},
      {"INTEGRATIONS/REPLYSENDERCHECK", "ON"},
      {"INTEGRATIONS/POPTLS", "OFF"},
      {"INTEGRATIONS/POPCAFILE", ""},
      {"INTEGRATIONS/REPLYKEY", ""},
      {"INTEGRATIONS/REPLYKEYPREV", ""},
      {"INTEGRATIONS/REPLYTAGDAYS", "30"},
      {"INTEGRATIONS/UNSIGNEDTAGS", "OFF"},
      {"INTEGRATIONS/AUTHSERVID", ""},
  };
  std::map<std::string, std::string> got;
  for (const auto& r : db_.query("select SECTION, IDENTIFIER, VAL from WF_SETTINGS")) {
    const std::string key = *r[0] + "/" + *r[1];
    // A second row with the same section and identifier would overwrite the first in the map and
    // go unseen, so duplicates are counted before storing.
    EXPECT_EQ(got.count(key), 0u) << "twice: " << key;
    got[key] = r[2].value_or("<NULL>");
  }
  EXPECT_EQ(got, expected);
}

// WF_FUNCTION must hold exactly the names in schema::kFunctionNames, each with a non-empty
// description. The names are sorted to match the query's order by 1.
TEST_F(InstalledRepository, FunctionsAndRoles) {
  std::vector<std::string> functions;
  for (const auto& r : db_.query("select FUNCTION, FUNCTION_DESC from WF_FUNCTION order by 1")) {
    functions.push_back(*r[0]);
    EXPECT_FALSE(r[1].value_or("").empty()) << *r[0] << " has a description";
  }
  std::vector<std::string> expected(std::begin(schema::kFunctionNames),
                                    std::end(schema::kFunctionNames));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(functions, expected);

  // Returns the functions granted to a role, sorted, so they can be compared with the sorted
  // function list.
  const auto grants = [this](const char* role) {
    std::vector<std::string> out;
    for (const auto& r : db_.query(std::string("select FUNCTION from WF_ROLE where ROLE = '") +
                                   role + "' order by 1"))
      out.push_back(*r[0]);
    return out;
  };
  // The Administrator holds every function and the Demo User only the four named; no other role is
  // checked.
  EXPECT_EQ(grants("Administrator"), expected);
  EXPECT_EQ(grants("Demo User"),
            (std::vector<std::string>{"Emails", "Process Log", "SQL Functions", "System Log"}));
}

// The edits, deletes and copies of rows stand for an administrator's changes and an older
// repository. Running the script again must add back only what is missing and leave every changed
// value alone.
TEST_F(InstalledRepository, RunningTheScriptAgainKeepsValuesAndAddsNothing) {
  exec("update WF_SETTINGS set VAL = 'mail.example.com' where IDENTIFIER = 'EMAILSERVER'");
  exec("delete from WF_SETTINGS where IDENTIFIER = 'POPPASSWORD'");
  // A repository from before the copies' sender: it starts as the default sender.
  exec("update WF_SETTINGS set VAL = 'Veltara <w@example.com>' where IDENTIFIER = 'EMAILDEFAULT'");
  exec("delete from WF_SETTINGS where IDENTIFIER = 'EMAILCOPYFROM'");
  // An empty result means every statement of the second run succeeded on the already installed
  // tables.
  EXPECT_EQ(test::runInstallScript(db_.root(), test::mysqlInstallScriptPath()), "");
  // 34 is the size of the fresh catalogue: the two deleted rows came back once each and nothing
  // else was added.
  EXPECT_EQ(value("select count(*) from WF_SETTINGS"), "34");
  // EMAILCOPYFROM, when missing, is filled from EMAILDEFAULT rather than with an empty default.
  EXPECT_EQ(value("select VAL from WF_SETTINGS where IDENTIFIER = 'EMAILCOPYFROM'"),
            "Veltara <w@example.com>");
  EXPECT_EQ(value("select VAL from WF_SETTINGS where IDENTIFIER = 'EMAILSERVER'"),
            "mail.example.com");
  // POPPASSWORD, when missing, comes back with its empty default.
  EXPECT_EQ(value("select VAL from WF_SETTINGS where IDENTIFIER = 'POPPASSWORD'"), "");
  EXPECT_EQ(value("select count(*) from WF_FUNCTION"), "10");
  // The 14 rows in WF_ROLE are the Administrator's 10 grants plus the Demo User's 4, so the rerun
  // duplicated no grant.
  EXPECT_EQ(value("select count(*) from WF_ROLE"), "14");
}

// A repository installed before the signed reply tag keeps accepting the unsigned form
// once the script has run on it again; a new one starts without (see the catalogue).
TEST_F(InstalledRepository, AnUpgradedRepositoryKeepsAcceptingUnsignedTags) {
  // Deleting both rows makes the database look like one installed before the reply tag settings
  // existed.
  exec("delete from WF_SETTINGS where IDENTIFIER in ('UNSIGNEDTAGS', 'REPLYTAGDAYS')");
  EXPECT_EQ(test::runInstallScript(db_.root(), test::mysqlInstallScriptPath()), "");
  // group_concat joins every matching row, so a second row would read "ON,ON" and fail.
  EXPECT_EQ(value("select group_concat(VAL) from WF_SETTINGS where IDENTIFIER = 'UNSIGNEDTAGS'"),
            "ON");
  EXPECT_EQ(value("select VAL from WF_SETTINGS where IDENTIFIER = 'REPLYTAGDAYS'"), "30");
  // Once the row exists, the administrator's OFF must survive a further run; ON is given only
  // where the row was missing.
  exec("update WF_SETTINGS set VAL = 'OFF' where IDENTIFIER = 'UNSIGNEDTAGS'");
  EXPECT_EQ(test::runInstallScript(db_.root(), test::mysqlInstallScriptPath()), "");
  EXPECT_EQ(value("select group_concat(VAL) from WF_SETTINGS where IDENTIFIER = 'UNSIGNEDTAGS'"),
            "OFF");
}

// The engines' claim on an instance lives in its row, out of sight of positional reads
// and of inserts without a column list; an older repository gets it from the script.
TEST_F(InstalledRepository, TheInstanceClaimColumnsAreInvisibleAndAddedToOlderRepositories) {
  // Dropping the two claim columns recreates an older WF_INSTANCE, into which a seven-value insert
  // without a column list fits.
  exec("alter table WF_INSTANCE drop column CLAIM_OWNER, drop column CLAIM_EXPIRES");
  exec("insert into WF_INSTANCE values ('P', 1, '', 'PND', '', 0, now())");
  EXPECT_EQ(test::runInstallScript(db_.root(), test::mysqlInstallScriptPath()), "");
  // The same seven-value insert must still work after the script has added the columns back.
  exec("insert into WF_INSTANCE values ('P', 2, '', 'PND', '', 0, now())");
  std::string error;
  const auto rows = db_.query("select * from WF_INSTANCE order by INSTANCE", &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(rows.size(), 2u);
  // select * returns only the seven older columns.
  EXPECT_EQ(rows[0].size(), 7u);
  // Both rows, the one written before the script and the one after it, carry no claim.
  EXPECT_EQ(value("select count(*) from WF_INSTANCE where CLAIM_OWNER is null and "
                  "CLAIM_EXPIRES is null"),
            "2");
}

TEST_F(InstalledRepository, StrictModeAcceptsWhatTheProgramsWrite) {
  // Without strict mode an oversized value would be cut with a warning instead of refused, and the
  // inserts below would prove nothing.
  ASSERT_NE(value("select @@sql_mode").find("STRICT_TRANS_TABLES"), std::string::npos);
  // 90 and 128 characters are exactly the widths of PROCESS and NODE, so one more would be refused
  // under strict mode.
  const std::string process(90, 'P'), node(128, 'N'), big(100000, 'x');
  // ' argument' is 9 characters, so 20000 repeats make 180000, which is read back below as the
  // length of PARMETC.
  const std::string args = "repeat(' argument', 20000)";
  // PARMS gets 10 × 100 = 1000 characters, within its varchar(1024), and DIAGRAM gets 200000 in
  // its longtext.
  exec(
      "insert into WF_PROCESS (PROCESS, PARMS, DESCRIPTION, DIAGRAM, START_NODE, LOOP_MODE) "
      "values ('" +
      process + "', repeat('PARAMETER;', 100), '', repeat('d', 200000), '" + node + "', 1)");
  exec("insert into WF_INSTANCE values ('" + process + "', 1, " + args + ", 'PND', '" + process +
       "', 7, now())");
  exec("insert into WF_SYSTEM_LOG (LOG_DATETIME, PARMS, LOG_MESSAGE) values (now(), " + args +
       ", '" + big + "')");
  exec("insert into WF_INSTANCE_LOG values ('" + process + "', 1, '" + node +
       "', '2026-12-13 01:02:03', 'E1', 'from@example.com', repeat('to@example.com,', 5000), "
       "repeat('cc@example.com,', 5000), repeat('s', 1000), '" +
       big + "', 'text/plain', '" + big + "', '" + big + "')");
  // VAL is text, so a 1000-character setting fits.
  exec("insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL) values ('CONNECTIONS', 'X', '" +
       std::string(1000, 'v') + "')");
  // All 180000 characters came back; nothing was cut.
  EXPECT_EQ(value("select length(PARMETC) from WF_INSTANCE"), "180000");
}

// The seeding statements never name COMPLETED; the database fills it on insert and refreshes it on
// update.
TEST_F(InstalledRepository, CompletedIsKeptByTheDatabase) {
  // The seeding statements with and without their six column names.
  exec(
      "insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values "
      "('P', 'Start1', 'SQL1'), ('P', 'SQL1', '')");
  // Six values without a column list go into an eight-column table. That works only if ROW_ID and
  // COMPLETED stay out of positional inserts.
  exec(
      "insert into WF_INSTANCE_NODE select PROCESS, 1, NODE, 'PND', NEXT_NODE, '' "
      "from WF_PROCESS_SEQ where PROCESS = 'P' and NODE = 'Start1'");
  exec(
      "insert into WF_INSTANCE_NODE (PROCESS, INSTANCE, NODE, NODE_STATUS, NEXT_NODE, VAL) "
      "select PROCESS, 1, NODE, 'INI', NEXT_NODE, '' from WF_PROCESS_SEQ "
      "where PROCESS = 'P' and NODE <> 'Start1'");
  // Both rows got a COMPLETED within the last hour, although no statement gave one.
  EXPECT_EQ(value("select count(*) from WF_INSTANCE_NODE where COMPLETED >= now() - "
                  "interval 1 hour"),
            "2");
  EXPECT_EQ(value("select count(*) from (select * from WF_INSTANCE_NODE) A"), "2");
  // An update moves an old time to now.
  exec("update WF_INSTANCE_NODE set COMPLETED = '2001-01-01 00:00:00'");
  exec("update WF_INSTANCE_NODE set NODE_STATUS = 'CMP' where NODE = 'Start1'");
  // Only the row whose status changed moved forward; SQL1, untouched by the second update, still
  // reads 2001.
  EXPECT_EQ(value("select year(COMPLETED) > 2001 from WF_INSTANCE_NODE where NODE = 'Start1'"),
            "1");
  EXPECT_EQ(value("select year(COMPLETED) from WF_INSTANCE_NODE where NODE = 'SQL1'"), "2001");
}

// PROCESS and INSTANCE form the primary key, so the same number is refused within one process and
// accepted under another.
TEST_F(InstalledRepository, InstanceNumberCannotBeTakenTwice) {
  exec("insert into WF_INSTANCE values ('P', 1, '', 'PND', '', 0, now())");
  const std::string error =
      db_.exec("insert into WF_INSTANCE values ('P', 1, '', 'PND', '', 0, now())");
  // errorOf formats failures as "errno: message", and 1062 is the server's duplicate-key error.
  EXPECT_EQ(error.substr(0, 5), "1062:") << error;
  exec("insert into WF_INSTANCE values ('Q', 1, '', 'PND', '', 0, now())");
}

// The query is the sign-on's test. With EXPIRY_DTTM NULL both comparisons would be unknown and the
// user would not be found, so the stored default must pass one of them.
TEST_F(InstalledRepository, UserWithoutExpiryNeverExpires) {
  // The set-up's insert names no expiry; the sign-on's test must accept the user.
  exec(
      "insert into WF_USER (USERID, PASSWORD, NAME, EMAIL, PHONE, SIGNON_COUNT) "
      "values ('admin', 'pw', 'Admin', 'a@example.com', '1', 0)");
  EXPECT_EQ(value("select USERID from WF_USER where USERID = 'admin' and PASSWORD = 'pw' and "
                  "(date(EXPIRY_DTTM) = '0000-00-00' or EXPIRY_DTTM > now())"),
            "admin");
}

}  // namespace
}  // namespace vlt

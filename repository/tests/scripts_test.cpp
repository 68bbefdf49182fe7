// The four install scripts as the administrator's runner sees them: statements without
// positional parameters, the same tables and catalogue rows in every dialect.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

#include "connection.h"
#include "installscript.h"
#include "query.h"
#include "schema.h"

namespace vlt {
namespace {

// 'text', as a literal in the scripts.
std::string quoted(std::string_view text) {
  // Wraps a name in single quotes, the form that a catalogue value, function or role name takes as
  // a literal in the scripts.
  std::string out(1, '\'');
  out.append(text).push_back('\'');
  return out;
}

// Reads a script from the source tree; a missing file reads as an empty string, which the tests
// below then fail on.
std::string readScript(const std::string& name) {
  std::ifstream in(std::string(VLT_SOURCE_DIR) + "/scripts/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> tablesOf(const std::string& script) {
  std::set<std::string> tables;
  // Only lower-case "create table", with or without "if not exists", is matched; group 2 is the
  // table name.
  const std::regex create(R"(create table (if not exists )?(WF_[A-Z_]+))");
  for (std::sregex_iterator it(script.begin(), script.end(), create), end; it != end; ++it)
    tables.insert((*it)[2]);
  return tables;
}

const char* const kScripts[] = {"vlt_mysql.sql", "vlt_db2.sql", "vlt_oracle.sql",
                                "vlt_sqlserver.sql"};

// Each script is split by the same splitInstallScript the runner uses. Every statement must then
// parse with no parameter names.
TEST(InstallScripts, StatementsHoldNoParameters) {
  dbx::Connection connection;  // never opened: the query only parses its text
  dbx::Query query(connection);
  for (const char* name : kScripts) {
    const auto statements = splitInstallScript(readScript(name));
    // Requiring at least 20 statements guards against a split that merged the script into a few
    // pieces.
    ASSERT_GE(statements.size(), 20u) << name;
    for (const auto& statement : statements) {
      // The Oracle trigger names the new row as ":new"; it is run with parameters off.
      if (statement.find(":new.") != std::string::npos) continue;
      query.setSql(statement);
      EXPECT_TRUE(query.paramNames().empty()) << name << ": " << statement;
      EXPECT_EQ(statement.find('\t'), std::string::npos) << name;
    }
  }
}

TEST(InstallScripts, EveryDialectCreatesTheSameTablesAndRows) {
  // The MySQL script is the reference: every other dialect must create the same 19 tables.
  const std::set<std::string> tables = tablesOf(readScript("vlt_mysql.sql"));
  EXPECT_EQ(tables.size(), 19u);
  const char* const identifiers[] = {
      "STATUS",           "EMAIL_ID",    "DELETECONFIRM",  "CORPTYPE",     "CORPHOST",
      "CORPNAME",         "CORPUSERID",  "CORPPASSWORD",   "EMAILSERVER",  "EMAILPORT",
      "EMAILDEFAULT",     "DBPOLEMINS",  "INTERFACETABLE", "PARMPROCESS",  "PARMINSTANCE",
      "PARMCUSTOM",       "POPHOSTNAME", "POPACCOUNTNAME", "POPPASSWORD",  "MAXENGINES",
      "REPLYSENDERCHECK", "EMAILUSERID", "EMAILPASSWORD",  "EMAILTLS",     "EMAILCAFILE",
      "POPTLS",           "POPCAFILE",   "REPLYKEY",       "REPLYKEYPREV", "REPLYTAGDAYS",
      "UNSIGNEDTAGS",     "AUTHSERVID",
      "EMAILCOPYFROM",    "CLAIMSECONDS"};
  for (const char* name : kScripts) {
    const std::string script = readScript(name);
    EXPECT_EQ(tablesOf(script), tables) << name;
    // Only the presence of each quoted name is checked, not its value or the statement around it.
    for (const char* id : identifiers)
      EXPECT_NE(script.find(quoted(id)), std::string::npos) << name << " " << id;
    for (auto function : schema::kFunctionNames)
      EXPECT_NE(script.find(quoted(function)), std::string::npos) << name << " " << function;
    EXPECT_NE(script.find("'Administrator'"), std::string::npos) << name;
    EXPECT_NE(script.find("'Demo User'"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace vlt

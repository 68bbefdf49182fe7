// Shared data services that need no database server: profiles, applying a vendor to a
// connection, the parameter list of an opened connection, the runner's report text and
// the command-line text of the system log.
#include "procs.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "inifile.h"
#include "tempdir.h"
#include "uEncrypt.h"

// Handed to posix_spawn so the probe inherits this process's environment.
extern char** environ;

namespace vlt {
namespace {

// Points VLT_CONFIG_DIR at a fresh directory for the test and restores it afterwards.
class ConfigDir : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // When the base SetUp failed fatally there is no usable directory, so the function returns
    // before touching the variable.
    if (HasFatalFailure()) return;
    // The comma operator records both the old value and the fact that one existed.
    if (const char* v = std::getenv("VLT_CONFIG_DIR")) saved_ = v, hadSaved_ = true;
    ::setenv("VLT_CONFIG_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadSaved_)
      ::setenv("VLT_CONFIG_DIR", saved_.c_str(), 1);
    else
      ::unsetenv("VLT_CONFIG_DIR");
    TempDirTest::TearDown();
  }
  // Writes in text mode without setting a mode, so the 0600 expected after writeProfile comes from
  // the save itself.
  void writeIni(const std::string& text) { std::ofstream(dir_ + "/vlt.ini") << text; }
  std::string saved_;
  bool hadSaved_ = false;
};

TEST_F(ConfigDir, MissingProfileFileGivesFiveEmptyValuesAndNoProfiles) {
  // A missing file gives five empty values, equal to a default ConnectionValues.
  EXPECT_EQ(readProfile("wf"), ConnectionValues{});
  EXPECT_TRUE(listProfiles().empty());
}

TEST_F(ConfigDir, ReadProfileUnscramblesThePassword) {
  writeIni("[wf]\nvendor=MySQL\nhost=db.example.com\nname=wfdb\nusername=wfuser\npassword=" +
           scramble("s3cret") + "\n[corp]\nvendor=Oracle\n");
  EXPECT_EQ(readProfile("wf"),
            (ConnectionValues{"MySQL", "db.example.com", "wfdb", "wfuser", "s3cret"}));
  // Keys missing from a section read as empty. listProfiles returns sections in file order.
  EXPECT_EQ(readProfile("corp"), (ConnectionValues{"Oracle", "", "", "", ""}));
  EXPECT_EQ(readProfile("other"), ConnectionValues{}) << "section missing";
  EXPECT_EQ(listProfiles(), (std::vector<std::string>{"wf", "corp"}));
}

// The existing corp section is kept. The new section follows an empty line, with keys in the order
// vendor, host, name, username and password. Reading it back yields the plain password.
TEST_F(ConfigDir, WriteProfileStoresTheKeysInOrderWithTheScrambledPassword) {
  writeIni("[corp]\nvendor=Oracle\n");
  const ConnectionValues values{"MySQL", "h", "wfdb", "u", "pw"};
  ASSERT_TRUE(writeProfile("wfdb", values).ok());
  std::ifstream in(dir_ + "/vlt.ini");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[corp]\nvendor=Oracle\n\n[wfdb]\nvendor=MySQL\nhost=h\nname=wfdb\n"
            "username=u\npassword=" +
                scramble("pw") + "\n");
  EXPECT_EQ(readProfile("wfdb"), values);
  EXPECT_EQ(std::filesystem::status(dir_ + "/vlt.ini").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Gathers a connection's six properties, so a whole table row is compared with the defaulted
// member-by-member ==.
struct ConnectionProps {
  std::string connectionName, driverName, getDriverFunc, libraryName, vendorLib;
  std::vector<std::string> params;
  bool operator==(const ConnectionProps&) const = default;
};

ConnectionProps propsOf(const dbx::Connection& c) {
  return {c.connectionName(), c.driverName(), c.getDriverFunc(),
          c.libraryName(),    c.vendorLib(),  c.params()};
}

// Vendors not in the table ("mysql", "", "Sybase") leave the values a fresh Connection starts
// with, which equal the MySQL row.
TEST(ApplyVendor, SetsTheTableRowOrNothing) {
  const ConnectionProps mysql{"MySQLConnection", "Kestrix",     "getSQLDriverKestrix",
                              "kestrix.dll",     "notused.dll", {}};
  struct Case {
    const char* vendor;
    ConnectionProps expected;
  } cases[] = {
      {"DB2", {"DB2Connection", "DB2", "getSQLDriverDB2", "dbexpdb2.dll", "db2cli.dll", {}}},
      {"MySQL", mysql},
      {"Oracle",
       {"OracleConnection", "Oracle", "getSQLDriverORACLE", "dbexpora.dll", "oci.dll", {}}},
      {"SQL Server",
       {"MSSQLConnection",
        "MSSQL",
        "getSQLDriverMSSQL",
        "dbexpmss.dll",
        "oledb",
        {"OS Authentication=False"}}},
      {"mysql", mysql},  // not in the table: the MySQL defaults stay
      {"", mysql},
      {"Sybase", mysql},
  };
  for (const auto& c : cases) {
    dbx::Connection connection;
    applyVendor(c.vendor, connection);
    EXPECT_EQ(propsOf(connection), c.expected) << c.vendor;
  }
}

// The stale entry shows that openConnection replaces the parameter list rather than appending to
// it. The vendor's parameters come first, then HostName, DataBase, User_Name and Password.
TEST(OpenConnection, ParametersInOrderAndTheLoadersMessageOnFailure) {
  dbx::Connection connection;
  connection.params().push_back("Stale=1");
  const Status status = openConnection(connection, {"SQL Server", "sqlhost", "corpdb", "sa", "pw"});
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(status.message().empty());
  EXPECT_FALSE(connection.connected());
  EXPECT_EQ(connection.params(),
            (std::vector<std::string>{"OS Authentication=False", "HostName=sqlhost",
                                      "DataBase=corpdb", "User_Name=sa", "Password=pw"}));
}

// The statement is trimmed of blanks, tabs, CR and LF on both sides. Empty inputs still give the
// full frame of text.
TEST(SqlErrorReport, TextWithTrimmedStatement) {
  EXPECT_EQ(sqlErrorReport("  \r\n selec 1 \t\n", "You have an error"),
            "An error occurred running SQL statement: selec 1\n\nMessage: You have an error");
  EXPECT_EQ(sqlErrorReport("", ""), "An error occurred running SQL statement: \n\nMessage: ");
}

TEST(StorableText, Utf8AsItIsOtherBytesShownEscaped) {
  struct Case {
    std::string in, out;
    const char* why;
  } cases[] = {
      {"plain ascii", "plain ascii", "ASCII"},
      {"Ren\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "Ren\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "two-, three- and four-byte sequences"},
      {"Ren\xe9", "Ren\\xE9", "a Latin-1 byte"},
      {"\xc3", "\\xC3", "a sequence cut short"},
      {"\xc3(", "\\xC3(", "a lead byte without its continuation"},
      {"\x80x", "\\x80x", "a stray continuation byte"},
      {"\xc0\xaf", "\\xC0\\xAF", "an overlong form"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80", "a surrogate"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "above U+10FFFF"},
      {std::string("a\0b", 3), std::string("a\0b", 3), "NUL is UTF-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storableText(c.in), c.out) << c.why;
    // isUtf8 must be true exactly when storableText returned its input unchanged. Each rejected
    // byte appears as \x with two uppercase hex digits.
    EXPECT_EQ(isUtf8(c.in), c.in == c.out) << c.why;
  }
}

TEST(CommandLineText, ABlankBeforeEachItem) {
  // Each item is preceded by one blank, the first included, so an empty list gives an empty
  // string.
  EXPECT_EQ(commandLineText({}), "");
  EXPECT_EQ(commandLineText({"/usr/bin/vltengine"}), " /usr/bin/vltengine");
  EXPECT_EQ(commandLineText({"/usr/bin/vltengine", "wf", "Order Approval", "0"}),
            " /usr/bin/vltengine wf Order Approval 0");
}

// Runs the probe program with argv and returns what it printed.
std::string runProbe(std::vector<std::string> args) {
  int out[2];
  if (::pipe(out) != 0) return "<pipe failed>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end. The child's copy of the read end is
  // closed so that only the parent reads.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, VLT_CMDLINE_PROBE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  // If spawning failed, the read loop already ended at once, and the marker tells the caller that
  // nothing ran.
  if (rc != 0) return "<spawn failed>";
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

TEST(CommandLineText, ProgramStartedWithThreeArguments) {
  // Item 0 is the program's own full path, whatever argv[0] said; arguments come as the
  // program received them, one with a blank included.
  const std::string path = std::filesystem::canonical(VLT_CMDLINE_PROBE).string();
  // argv[0] is just "probe", yet item 0 is expected to be the full canonical path. "Order
  // Approval" comes back as one argument whose blank is not marked off.
  EXPECT_EQ(runProbe({"probe", "wfdb", "Order Approval", "0"}),
            " " + path + " wfdb Order Approval 0");
}

}  // namespace
}  // namespace vlt

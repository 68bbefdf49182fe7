// Every program's command line as a user meets it: --help, --version, an unknown
// option, a missing profile file and a missing profile section, each with its exit
// status and what it prints where. The programs run as separate processes from the
// build tree; none of these rows reaches a database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "eventlog.h"
#include "program.h"
#include "tempdir.h"
#include "vltbuild.h"

namespace {

namespace fs = std::filesystem;

// Where a row's profile comes from.
enum class Profiles {
  None,   // VLT_CONFIG_DIR names a directory without vlt.ini
  Other,  // vlt.ini there holds only the section [other]
};

// One expected run. check starts the program with these arguments under the chosen profile
// directory, then compares the exit status and both output streams with the row.
struct Row {
  std::string program;            // file name in the build's bin directory
  std::vector<std::string> args;  // after the program's name
  Profiles profiles;
  // The exit status the program must return; refused options give 2 in vltengine, vltagent and
  // vltadmin, and 1 in kxsql.
  int status;
  // Matched as a substring after expand, so "{dir}" may stand in it; the whole output need not
  // match.
  const char* out;  // a text standard output holds; nullptr: it stays empty
  const char* err;  // likewise for standard error
  // Shown by SCOPED_TRACE together with the command line, so a failing expectation names the row
  // it came from.
  const char* why;
};

// The engine's and the terminal agent's failure lines end with this hint; kxsql rows match only up
// to "(set VLT_CONFIG_DIR".
constexpr const char* kHint = "(set VLT_CONFIG_DIR to the directory that holds vlt.ini)";

class CommandLine : public vlt::test::TempDirTest {
 protected:
  void SetUp() override {
    // The base SetUp comes first, because every directory below is made under its dir_.
    TempDirTest::SetUp();
    fs::create_directories(dir_ + "/none");
    fs::create_directories(dir_ + "/other");
    // No row asks for the section [other], so this file only makes the lookups of [wfprod] or [-x]
    // fail after the file itself is found.
    std::ofstream(dir_ + "/other/vlt.ini") << "[other]\nvendor=MySQL\nhost=127.0.0.1:1\n";
    // The working directory of every child, so whatever a program writes relative to its current
    // directory stays inside the temporary tree.
    fs::create_directories(dir_ + "/run");
  }
  // Only two directories exist: every value other than None maps to "/other".
  std::string configDir(Profiles p) const {
    return dir_ + (p == Profiles::None ? "/none" : "/other");
  }
  // "{dir}" in an expected text stands for the row's configuration directory.
  std::string expand(std::string text, Profiles p) const {
    // Replaces each "{dir}" in turn; with Profiles::None, "{dir}/vlt.ini" becomes dir_ +
    // "/none/vlt.ini".
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
      text.replace(at, 5, configDir(p));
    return text;
  }
  void check(const Row& row) {
    // argv[0] is the full path under VLT_BIN_DIR, so the binaries are run from the build tree and
    // not from any copy found on PATH.
    std::vector<std::string> argv{std::string(VLT_BIN_DIR) + "/" + row.program};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    // The environment sets VLT_CONFIG_DIR for the row and QT_QPA_PLATFORM=offscreen so that no Qt
    // program needs a display; dir_/run is the working directory.
    const auto r = vlt::test::runProgram(
        argv, "", {"VLT_CONFIG_DIR=" + configDir(row.profiles), "QT_QPA_PLATFORM=offscreen"},
        dir_ + "/run");
    // For example "vltengine --frobnicate P 0 (refused, no connection tried)".
    std::string line = row.program;
    for (const auto& a : row.args) line += " " + a;
    SCOPED_TRACE(line + " (" + row.why + ")");
    EXPECT_EQ(r.status, row.status);
    // With a text, the stream must contain it; with nullptr it must be exactly empty, so a nullptr
    // err also asserts that nothing reached standard error.
    if (row.out) {
      EXPECT_NE(r.out.find(expand(row.out, row.profiles)), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
    }
    if (row.err) {
      EXPECT_NE(r.err.find(expand(row.err, row.profiles)), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
};

TEST_F(CommandLine, Engine) {
  // The engine's line when vlt.ini is missing; "{dir}" is filled in per row by check, and the
  // trailing "\n" requires the line to end right after the hint.
  const std::string noFile = std::string(
                                 "Unable to connect to the workflow database: the profile file "
                                 "{dir}/vlt.ini does not exist ") +
                             kHint + "\n";
  const std::string noSection = std::string(
                                    "Unable to connect to the workflow database: the profile "
                                    "file {dir}/vlt.ini has no section [wfprod] ") +
                                kHint + "\n";
  const Row rows[] = {
      {"vltengine",
       {"--help"},
       Profiles::None,
       0,
       "Usage: vltengine PROFILE PROCESS INSTANCE",
       nullptr,
       "usage on standard output"},
      {"vltengine", {"--help"}, Profiles::None, 0, "VLT_CONFIG_DIR", nullptr, "names the variable"},
      {"vltengine",
       {"--version"},
       Profiles::None,
       0,
       "vltengine " VLT_VERSION "\n",
       nullptr,
       "the build's version"},
      {"vltengine",
       {"--frobnicate", "P", "0"},
       Profiles::None,
       2,
       nullptr,
       "vltengine: unknown option --frobnicate",
       "refused, no connection tried"},
      {"vltengine",
       {},
       Profiles::None,
       0,
       "     | vltengine :1 :2 :3 :etc                         |",
       nullptr,
       "no argument: banner and usage box, with the Linux name"},
      {"vltengine",
       {"wfprod", "P", "0"},
       Profiles::None,
       0,
       noFile.c_str(),
       nullptr,
       "missing file: the engine's failure line, status 0"},
      {"vltengine",
       {"wfprod", "P", "0"},
       Profiles::Other,
       0,
       noSection.c_str(),
       nullptr,
       "missing section: file and section named"},
      {"vltengine",
       {"-x", "P", "0"},
       Profiles::Other,
       0,
       "has no section [-x]",
       nullptr,
       "one dash is still a profile name, as the engine always read it"},
  };
  for (const Row& row : rows) check(row);
}

TEST_F(CommandLine, Agent) {
  // Computed in the test process. Where no daemon listens, the agent's start failure must also
  // reach standard error; otherwise the rows expect an empty standard error, as the captured
  // stream is no terminal.
  const bool toStderr = !vlt::platform::syslogListening();
  const Row rows[] = {
      {"vltagent",
       {"--help"},
       Profiles::None,
       0,
       "Usage: vltagent PROFILE",
       nullptr,
       "usage on standard output"},
      {"vltagent", {"--help"}, Profiles::None, 0, "--status", nullptr, "names the new switches"},
      {"vltagent",
       {"--version"},
       Profiles::None,
       0,
       "vltagent " VLT_VERSION "\n",
       nullptr,
       "the build's version"},
      {"vltagent",
       {"-VERSION"},
       Profiles::None,
       0,
       "vltagent " VLT_VERSION "\n",
       nullptr,
       "switches in their older spellings"},
      {"vltagent",
       {"--frobnicate"},
       Profiles::None,
       2,
       nullptr,
       "vltagent: unknown switch --frobnicate",
       "refused with the usage"},
      {"vltagent",
       {"--start"},
       Profiles::None,
       2,
       nullptr,
       "--start needs a PROFILE",
       "a control switch needs its service"},
      // Start failures go to syslog; to standard error as well on a terminal, or where
      // no syslog daemon listens (so they are not lost).
      {"vltagent",
       {"wfprod"},
       Profiles::None,
       1,
       nullptr,
       toStderr ? "the profile file {dir}/vlt.ini does not exist" : nullptr,
       "missing file: the start fails"},
      {"vltagent",
       {"wfprod"},
       Profiles::Other,
       1,
       nullptr,
       toStderr ? "the profile file {dir}/vlt.ini has no section [wfprod]" : nullptr,
       "missing section: the start fails"},
  };
  for (const Row& row : rows) check(row);
}

// On a terminal the agent's start failure is shown where the user looks.
TEST_F(CommandLine, AgentOnATerminalNamesTheFileAndSection) {
  // script(1) gives the agent a pseudo-terminal; without it the test is skipped.
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) for a terminal";
  // Both cases: the missing file and the missing section.
  for (Profiles p : {Profiles::None, Profiles::Other}) {
    const std::string command = std::string(VLT_BIN_DIR) + "/vltagent wfprod";
    // script -qec runs the command quietly on a pseudo-terminal with the transcript in /dev/null
    // and returns the command's status. The agent's terminal output arrives on script's standard
    // output, which is why r.out is searched.
    const auto r = vlt::test::runProgram({"/usr/bin/script", "-qec", command, "/dev/null"}, "",
                                         {"VLT_CONFIG_DIR=" + configDir(p)}, dir_ + "/run");
    EXPECT_EQ(r.status, 1);
    // Unlike the Agent rows, the whole line up to and including kHint is expected here.
    const std::string want =
        p == Profiles::None
            ? "the profile file " + configDir(p) + "/vlt.ini does not exist " + kHint
            : "the profile file " + configDir(p) + "/vlt.ini has no section [wfprod] " + kHint;
    EXPECT_NE(r.out.find("Unable to connect to the workflow database: " + want), std::string::npos)
        << r.out;
  }
}

// kxsql uses status 1 for every refusal below, including an unknown option.
TEST_F(CommandLine, Kxsql) {
  const Row rows[] = {
      {"kxsql",
       {"--help"},
       Profiles::None,
       0,
       "Usage: kxsql [options]",
       nullptr,
       "usage on standard output"},
      {"kxsql",
       {"--help"},
       Profiles::None,
       0,
       "--profile NAME",
       nullptr,
       "names the profile option"},
      {"kxsql",
       {"--version"},
       Profiles::None,
       0,
       "kxsql " VLT_VERSION "\n",
       nullptr,
       "the build's version"},
      {"kxsql",
       {"--frobnicate"},
       Profiles::None,
       1,
       nullptr,
       "kxsql: unknown option --frobnicate",
       "refused with the usage, status 1 as its help says"},
      {"kxsql",
       {"--profile", "wfprod", "select 1"},
       Profiles::None,
       1,
       nullptr,
       "kxsql: the profile file {dir}/vlt.ini does not exist (set VLT_CONFIG_DIR",
       "missing file"},
      {"kxsql",
       {"-P", "wfprod", "select 1"},
       Profiles::Other,
       1,
       nullptr,
       "kxsql: the profile file {dir}/vlt.ini has no section [wfprod] (set VLT_CONFIG_DIR",
       "missing section"},
      {"kxsql",
       {"--script", "/nonexistent/vlt_mysql.sql"},
       Profiles::None,
       1,
       nullptr,
       "kxsql: cannot read the script /nonexistent/vlt_mysql.sql",
       "a missing script"},
  };
  for (const Row& row : rows) check(row);
}

#ifdef VLT_HAVE_ADMIN
// vltadmin takes no profile on its command line: its logon dialog lists vlt.ini's
// sections. Its options are answered before Qt starts, so no row needs a display.
TEST_F(CommandLine, Admin) {
  const Row rows[] = {
      {"vltadmin",
       {"--help"},
       Profiles::None,
       0,
       "Usage: vltadmin [Qt options]",
       nullptr,
       "usage on standard output"},
      {"vltadmin", {"--help"}, Profiles::None, 0, "VLT_CONFIG_DIR", nullptr, "names the variable"},
      {"vltadmin",
       {"--version"},
       Profiles::None,
       0,
       "vltadmin " VLT_VERSION "\n",
       nullptr,
       "the build's version"},
      {"vltadmin",
       {"-style", "Fusion", "--version"},
       Profiles::None,
       0,
       "vltadmin " VLT_VERSION,
       nullptr,
       "Qt's options pass"},
      {"vltadmin",
       {"--frobnicate"},
       Profiles::None,
       2,
       nullptr,
       "vltadmin: unknown option --frobnicate",
       "refused before any window"},
      {"vltadmin",
       {"-platform", "offscreen", "stray"},
       Profiles::None,
       2,
       nullptr,
       "vltadmin: unexpected argument stray",
       "Qt's valued option skipped, the stray word refused"},
  };
  for (const Row& row : rows) check(row);
}
#endif

}  // namespace

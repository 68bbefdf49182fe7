// End-to-end: the engine's command line, connections, argument checks, instance
// numbering, new versus resumed instances, and engines started together.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "banner.h"
#include "e2e_fixture.h"
#include "program.h"

// environ is the test process's own environment, handed unchanged to posix_spawn so the engine
// sees the same variables as the fixture's other runs.
extern char** environ;

namespace vlt::engine::test {
namespace {

using Lines = std::vector<std::string>;

// Builds the console text expected from a run with no argument: the banner followed by every usage
// line, each ending in a newline.
std::string usage() {
  std::string out = banner();
  for (const auto& l : usageLines()) out += l + "\n";
  return out;
}

class Start : public EngineE2E {
 protected:
  // P: PARMS "A;B;", start S, S -> M -> "".
  void twoParameterProcess(int loopMode = 0) {
    // "A;B;" holds two terminated names, so a new instance needs two user arguments after the
    // instance number; loopMode goes straight to process, and the resume test passes 1 so that the
    // walk ends in HLD.
    process("P", "A;B;", "S", loopMode);
    node("P", "S", "Message");
    node("P", "M", "Message");
    edge("P", "S", "M");
    // An edge to the empty name ends the walk at M, so a finished walk leaves exactly the rows S>M
    // and M> (empty next).
    edge("P", "M", "");
  }
};

TEST_F(Start, NoArgumentPrintsBannerAndUsage) {
  // Started by hand with no argument at all: the fixture's profile must not be passed.
  const vlt::test::ProgramRun r = vlt::test::runProgram({engineProgram()}, "", {}, scratch_);
  EXPECT_EQ(r.out, usage());
  EXPECT_EQ(r.status, 0);
}

TEST_F(Start, ConsoleNobodyReadsDoesNotEndTheRun) {
  // A Script node records whether its program was started with SIGPIPE ignored.
  const std::string script = scratch_ + "/sig.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\ngrep SigIgn /proc/$$/status > sig.tmp\nmv sig.tmp sig.txt\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // A single Script node whose edge ends the walk, so the run is over as soon as the script has
  // been started.
  process("P", "", "S");
  node("P", "S", "Script", script);
  edge("P", "S", "");
  // Standard output is a pipe whose reader has gone; the engine starts with the default
  // action of SIGPIPE, as a shell would give it.
  int fds[2];
  // Closing the read end at once leaves a pipe with no reader, so any write the engine makes to
  // its standard output gets SIGPIPE, or EPIPE if the signal is ignored.
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  std::vector<std::string> args = {engineProgram(), wf_, "P", "0"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output (descriptor 1) becomes the write end of the reader-less pipe.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // The set names only SIGPIPE, and POSIX_SPAWN_SETSIGDEF is needed for posix_spawn to apply it;
  // together they reset SIGPIPE to its default action in the engine even if this test process
  // ignores it.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must already be a usable path to the engine.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end is closed so that the engine holds the only writer.
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A normal exit with status 0 shows that writing the banner into the broken pipe did not kill
  // the engine.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  // Only the S row, completed with no next node, shows the walk ended normally after the console
  // write failed.
  ASSERT_EQ(edges("P", 1), Lines{"S>=CMP"}) << "the run went on";
  // The script runs detached: wait for its output (a script that never runs is left to
  // the test timeout).
  const std::string sig = scratch_ + "/sig.txt";
  while (readFile(sig).empty()) usleep(10000);
  // The status line reads "SigIgn:" then hex digits; no letter of "SigIgn" is a lowercase hex
  // digit, so the search lands on the mask; bit SIGPIPE-1 (bit 12 for signal 13 on Linux) is set
  // only when SIGPIPE is ignored.
  const std::string mask = readFile(sig).substr(readFile(sig).find_first_of("0123456789abcdef"));
  EXPECT_EQ(std::stoull(mask, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u)
      << "the script's SIGPIPE is not ignored: " << mask;
}

TEST_F(Start, FailedWorkflowConnectionIsPrintedOnly) {
  // A profile that names no database on the server.
  const vlt::test::ProgramRun r =
      vlt::test::runProgram({engineProgram(), "enge2e_no_such_db", "P", "0"}, "", {}, scratch_);
  // Even an unreachable workflow database ends the run with status 0.
  EXPECT_EQ(r.status, 0);
  // rfind with start 0 equals 0 only when the output begins with the banner and then the
  // connection message.
  EXPECT_EQ(r.out.rfind(banner() + "Unable to connect to the workflow database: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("enge2e_no_such_db"), std::string::npos) << r.out;
}

TEST_F(Start, ArgumentChecksAreLogged) {
  twoParameterProcess();
  struct Case {
    std::vector<std::string> args;
    std::string message;
    const char* why;
  } cases[] = {
      {{}, "Missing process parameter.", "only the profile"},
      {{""}, "Missing process parameter.", "empty process"},
      {{"P"}, "Missing instance parameter.  Specify 0 (zero) for a new instance.", "no instance"},
      {{"P", ""}, "Missing instance parameter.  Specify 0 (zero) for a new instance.", "empty"},
      {{"Nope", "0"}, "Nope not found.", "unknown process"},
      {{"P", "0"}, "Process P requires 2 additional parameter(s).", "none given"},
      {{"P", "0", "x"}, "Process P requires 1 additional parameter(s).", "one given"},
  };
  for (const auto& c : cases) {
    // The log is emptied before each case, so systemLog must hold exactly the one message that
    // case provokes.
    sql("delete from WF_SYSTEM_LOG");
    const EngineRun r = engine(c.args);
    EXPECT_EQ(r.console, banner()) << c.why;
    EXPECT_EQ(r.status, 0) << c.why;
    EXPECT_EQ(systemLog(), Lines{c.message}) << c.why;
  }
  // No refused argument list may leave an instance behind.
  EXPECT_EQ(one("select count(*) from WF_INSTANCE"), "0");
  // The stored command line puts a blank before every argument, including the first, so it starts
  // with a blank; the query reads the log row of the last case, the one with "x".
  std::string commandLine = " ";  // each argument after a blank
  commandLine += engineProgram() + " " + wf_ + " P 0 x";
  EXPECT_EQ(one("select PARMS from WF_SYSTEM_LOG"), commandLine);
}

TEST_F(Start, ArgumentThatIsNotUtf8IsRefusedAndLogged) {
  twoParameterProcess();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"P", "0", "Ren\xe9", "b"}, {"P\xff", "0", "a", "b"}}) {
    sql("delete from WF_SYSTEM_LOG");
    const EngineRun r = engine(args);
    EXPECT_EQ(r.status, 0);
    // Counting starts at the program as 0 and the profile as 1, so the process name is argument 2
    // and the first user value is argument 4.
    const size_t bad = args[0] == "P" ? 4 : 2;
    // The log shows the offending byte as \x followed by uppercase hex, and the same form is
    // stored in PARMS.
    const std::string shown = bad == 4 ? "Ren\\xE9" : "P\\xFF";
    EXPECT_EQ(systemLog(),
              Lines{"Argument " + std::to_string(bad) + " is not valid UTF-8 text: \"" + shown +
                    "\". The run is refused."});
    EXPECT_NE(one("select PARMS from WF_SYSTEM_LOG").find(shown), std::string::npos)
        << "the command line is stored with the byte shown";
  }
  EXPECT_EQ(one("select count(*) from WF_INSTANCE"), "0");
  EXPECT_EQ(one("select count(*) from WF_INSTANCE_NODE"), "0");
  EXPECT_EQ(one("select count(*) from WF_INSTANCE_LOG"), "0");
}

TEST_F(Start, FailedInstanceInsertStopsTheRun) {
  twoParameterProcess();
  // The trigger makes every insert into WF_INSTANCE fail with the test's own message, so the
  // engine's first write fails.
  sql("create trigger REFUSE before insert on WF_INSTANCE for each row "
      "signal sqlstate '45000' set message_text = 'refused by the test'");
  const EngineRun r = engine({"P", "0", "a", "b"});
  EXPECT_EQ(r.status, 0);
  const Lines log = systemLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("An error occurred running SQL statement: insert into WF_INSTANCE ", 0),
            0u)
      << log[0];
  EXPECT_NE(log[0].find("refused by the test"), std::string::npos) << log[0];
  // A failed instance insert must stop the run before edge rows are seeded or any node is walked.
  EXPECT_EQ(one("select count(*) from WF_INSTANCE_NODE"), "0") << "no edge rows";
  EXPECT_EQ(one("select count(*) from WF_INSTANCE_LOG"), "0") << "no walk";
}

TEST_F(Start, ExtraParametersAreLoggedAndKept) {
  twoParameterProcess();
  // Four user values for two names: the extra two are logged as ignored, but PARMETC keeps all
  // four, each followed by a blank.
  engine({"P", "0", "x", "two words", "z", "w"});
  EXPECT_EQ(systemLog(), Lines{"Process P only requires 2 user defined parameter(s).  "
                               "Extra parameter(s) ignored."});
  EXPECT_EQ(one("select concat(INSTANCE,'|',PARMETC,'|',STATUS,'|',PRIOR_PROCESS,'|',"
                "PRIOR_INSTANCE) from WF_INSTANCE"),
            "1|x two words z w |PND||0");
  // The run still walks to completion despite the extra values.
  EXPECT_EQ(edges("P", 1), (Lines{"M>=CMP", "S>M=CMP"}));
}

TEST_F(Start, TextAfterTheLastSemicolonIsNoParameter) {
  // "A;B" has only one terminated name, since text after the last semicolon is not counted.
  process("Q", "A;B", "S");
  engine({"Q", "0"});
  EXPECT_EQ(systemLog(), Lines{"Process Q requires 1 additional parameter(s)."});
}

TEST_F(Start, FailedCorporateConnectionIsLogged) {
  twoParameterProcess();
  // The corporate database name is read from the CORPNAME setting; naming no database makes the
  // connection fail before any instance is created.
  sql("update WF_SETTINGS set VAL = 'enge2e_no_such_corp' where IDENTIFIER = 'CORPNAME'");
  const EngineRun r = engine({"P", "0", "a", "b"});
  EXPECT_EQ(r.console, banner());
  const Lines log = systemLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Could not connect to the corporate database:", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("enge2e_no_such_corp"), std::string::npos) << log[0];
  EXPECT_EQ(one("select count(*) from WF_INSTANCE"), "0");
}

TEST_F(Start, NumberingTakesOneMoreThanTheLargest) {
  twoParameterProcess();
  for (int n : {1, 2, 5}) {
    // Instances 1, 2 and 5 already exist, so the new number is the largest plus one, 6, not the
    // free 3 or 4.
    sql("insert into WF_INSTANCE values ('P'," + std::to_string(n) + ",'','CMP','',0,now())");
  }
  engine({"P", "0", "a", "b"});
  EXPECT_EQ(edges("P", 6), (Lines{"M>=CMP", "S>M=CMP"})) << "gaps are not filled";
  // Instance 9 does not exist, so the engine makes a new instance and numbers it 7, one past the
  // new largest.
  engine({"P", "9", "a", "b"});
  EXPECT_EQ(status("P", 9), "<none>") << "an unknown instance asks for a new one";
  EXPECT_EQ(edges("P", 7), (Lines{"M>=CMP", "S>M=CMP"}));
  EXPECT_EQ(systemLog(), Lines{});
}

TEST_F(Start, ResumedInstanceIsPendingAndHeldToTheParameterCount) {
  // Loop mode 1 leaves the instance in HLD when its walk ends.
  twoParameterProcess(1);
  engine({"P", "0", "a", "b"});
  EXPECT_EQ(status("P", 1), "HLD") << "loop mode 1 at the end of the walk";
  sql("update WF_INSTANCE set STATUS = 'CMP'");
  // Resuming with only one of the two values is refused, so the status stays at the CMP just set.
  engine({"P", "1", "a"});
  EXPECT_EQ(systemLog(), Lines{"Process P requires 1 additional parameter(s)."});
  EXPECT_EQ(status("P", 1), "CMP");
  engine({"P", "1", "a", "b"});
  EXPECT_EQ(status("P", 1), "HLD") << "a resumed complete instance is complete no longer";
  EXPECT_EQ(one("select count(*) from WF_INSTANCE"), "1");
  // Two log entries in total are those of the first walk, so the resumed run walked no further
  // node.
  EXPECT_EQ(log("P", 1).size(), 2u) << "nothing was pending in the resumed run";
}

TEST_F(Start, StartNodeWithoutEdgesSeedsOnlyInitialRows) {
  // The start node "Lonely" has no edges, so nothing is walked: S's edge row is only seeded as INI
  // and the instance stays PND.
  process("P", "", "Lonely");
  node("P", "S", "Message");
  edge("P", "S", "");
  engine({"P", "0"});
  EXPECT_EQ(edges("P", 1), Lines{"S>=INI"});
  EXPECT_EQ(status("P", 1), "PND");
}

TEST_F(Start, TenEnginesAtOnceGetTenInstances) {
  process("P", "A;", "S");
  node("P", "S", "Message");
  node("P", "M", "Message");
  node("P", "N", "Message");
  edge("P", "S", "M");
  edge("P", "M", "N");
  edge("P", "N", "");
  // Hold the engines at their first look at WF_INSTANCE until all ten wait there, so
  // that they really take their numbers at the same moment.
  sql("lock tables WF_INSTANCE write");
  std::vector<int> pids;
  // Each engine gets a distinct value "runN", which makes each instance traceable to the engine
  // that created it.
  for (int i = 0; i < 10; ++i) pids.push_back(startEngine({"P", "0", "run" + std::to_string(i)}));
  // The check passes only if all ten engines are still alive and blocked at the select
  // max(INSTANCE) query.
  EXPECT_TRUE(allHeldIn(pids, "select max(INSTANCE)")) << "an engine ended early";
  sql("unlock tables");
  for (int pid : pids) EXPECT_EQ(wait(pid).status, 0);
  // Numbers 1 to 10 with no duplicate show that engines released together never took the same
  // largest-plus-one.
  EXPECT_EQ(rows("select INSTANCE from WF_INSTANCE order by INSTANCE"),
            (Lines{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  std::set<std::string> parms;
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(edges("P", i), (Lines{"M>N=CMP", "N>=CMP", "S>M=CMP"})) << i;
    EXPECT_EQ(log("P", i).size(), 3u) << i;
    parms.insert(one("select PARMETC from WF_INSTANCE where INSTANCE = " + std::to_string(i)));
  }
  // Ten distinct PARMETC values prove that no engine's run ended up in another engine's instance.
  EXPECT_EQ(parms.size(), 10u) << "each engine created its own instance";
  EXPECT_EQ(systemLog(), Lines{});
}

}  // namespace
}  // namespace vlt::engine::test

// Several agents over one repository on the private three-node Galera cluster
// (tools/cluster.sh, `./run test-cluster`): three agents, one beside each node, work
// through a burst of requests while nodes stop, agents die and a node is cut off, and
// each request starts exactly one instance, no instance is walked twice, a reply seen
// by every agent acts once, and concurrent starts on different nodes get distinct
// numbers. Skipped when no cluster is up. The burst size is $VLT_CLUSTER_REQUESTS
// (default 1000).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "procs.h"
#include "repotestdb.h"
#include "testenv.h"
#include "uEncrypt.h"

namespace vlt::cluster::test {
namespace {

namespace fs = std::filesystem;
using vlt::test::RootSession;
using Clock = std::chrono::steady_clock;

struct Cluster {
  std::string hosts;
  std::vector<std::string> node;    // host:port of nodes 1..3
  std::vector<std::string> socket;  // their sockets (root without a password)
  std::string user, password, script;
  bool available() const { return node.size() == 3; }
};

std::map<std::string, std::string> readEnvFile(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("export ", 0) == 0) line = line.substr(7);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

const Cluster& cluster() {
  static const Cluster c = [] {
    const char* file = std::getenv("VLT_CLUSTER_ENV");
    auto v = readEnvFile(file ? file : std::string(VLT_SOURCE_DIR) + "/build/servers/cluster.env");
    Cluster out;
    if (v["VLT_CLUSTER_NODE3"].empty()) return out;
    out.hosts = v["VLT_CLUSTER_HOSTS"];
    for (int i = 1; i <= 3; ++i) {
      out.node.push_back(v["VLT_CLUSTER_NODE" + std::to_string(i)]);
      out.socket.push_back(v["VLT_CLUSTER_SOCKET" + std::to_string(i)]);
    }
    out.user = v["VLT_CLUSTER_USER"];
    out.password = v["VLT_CLUSTER_PASSWORD"];
    out.script = v["VLT_CLUSTER_SCRIPT"];
    return out;
  }();
  return c;
}

int burstSize() {
  const char* v = std::getenv("VLT_CLUSTER_REQUESTS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 1000;
}

// Runs tools/cluster.sh with its arguments; its exit status.
int clusterScript(const std::string& args) {
  return std::system((cluster().script + " " + args + " >/dev/null 2>&1").c_str());
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += c;
    out += c;
  }
  return out + "'";
}

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cluster().available()) GTEST_SKIP() << "no private cluster (./run cluster up)";
    static int counter = 0;
    db_ = "vltc_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    {
      RootSession admin({}, cluster().socket[0]);
      ASSERT_TRUE(admin.connected()) << admin.connectError();
      ASSERT_EQ(admin.exec("create database `" + db_ + "`"), "");
    }
    for (int i = 0; i < 3; ++i) openNode(i);
    ASSERT_EQ(vlt::test::runInstallScript(*root_[0], vlt::test::mysqlInstallScriptPath()), "");
    sql("create table REQ (ID bigint not null auto_increment primary key, PARM1 varchar(90), "
        "PARM2 varchar(20), PARMETC varchar(255))");
    const std::map<std::string, std::string> integrations = {
        {"INTERFACETABLE", "REQ"}, {"PARMPROCESS", "PARM1"},   {"PARMINSTANCE", "PARM2"},
        {"PARMCUSTOM", "PARMETC"}, {"DBPOLEMINS", "1"},        {"MAXENGINES", "4"},
        {"CLAIMSECONDS", "20"},    {"REPLYSENDERCHECK", "OFF"}};
    for (const auto& [id, val] : integrations) setting("INTEGRATIONS", id, val);
    const std::map<std::string, std::string> connections = {
        {"CORPTYPE", "MySQL"},
        {"CORPHOST", cluster().hosts},
        {"CORPNAME", db_},
        {"CORPUSERID", cluster().user},
        {"CORPPASSWORD", vlt::scramble(cluster().password)}};
    for (const auto& [id, val] : connections) setting("CONNECTIONS", id, val);
    // S -> M -> E, E completes: every node logs once per walk, so a node logged twice
    // for one instance shows two engines on it.
    sql("insert into WF_PROCESS (PROCESS, PARMS, START_NODE, LOOP_MODE) values "
        "('P', 'A;', 'S', 0)");
    sql("insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_TYPE, END_PROCESS, VAL) values "
        "('P','S','Message','N',''),('P','M','Message','N',''),('P','E','Message','Y','')");
    sql("insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values "
        "('P','S','M'),('P','M','E'),('P','E','')");
    scratch_ = (fs::temp_directory_path() / db_).string();
    fs::create_directories(scratch_);
  }

  void TearDown() override {
    stopAgents();
    if (!cluster().available()) return;
    clusterScript("heal");
    for (int i = 0; i < 3; ++i) clusterScript("start-node " + std::to_string(i + 1));
    root_.clear();
    RootSession admin({}, cluster().socket[0]);
    // $VLT_CLUSTER_KEEP keeps a failed case's repository for a look.
    if (!(HasFailure() && std::getenv("VLT_CLUSTER_KEEP"))) {
      (void)admin.exec("drop database if exists `" + db_ + "`");
    }
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(scratch_, ec);
  }

  void openNode(int i) {
    root_.resize(3);
    root_[i] = std::make_unique<RootSession>(db_, cluster().socket[i]);
  }
  void sql(const std::string& statement, int node = 0) {
    ASSERT_EQ(root_[node]->exec(statement), "") << statement;
  }
  std::string one(const std::string& query, int node = 0) {
    std::string error;
    const auto rows = root_[node]->query(query, &error);
    if (!error.empty()) return "error: " + error;
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0].value_or("<NULL>");
  }
  long count(const std::string& query, int node = 0) {
    return std::strtol(one(query, node).c_str(), nullptr, 10);
  }
  void setting(const std::string& section, const std::string& id, const std::string& val) {
    sql("update WF_SETTINGS set VAL = " + quoted(val) + " where SECTION = " + quoted(section) +
        " and IDENTIFIER = " + quoted(id));
  }

  // The agent beside node i: its profile lists node i first, then the others.
  void startAgent(int i) {
    const std::string dir = scratch_ + "/agent" + std::to_string(i);
    fs::create_directories(dir);
    std::string hosts = cluster().node[i];
    for (int k = 1; k < 3; ++k) hosts += "," + cluster().node[(i + k) % 3];
    setenv("VLT_CONFIG_DIR", dir.c_str(), 1);
    ASSERT_TRUE(
        writeProfile("vltc", {"MySQL", hosts, db_, cluster().user, cluster().password}).ok());
    unsetenv("VLT_CONFIG_DIR");
    const std::string log = dir + "/agent.log";
    const std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" vltc 2>>'" + log + "'",
                                           std::string(VLT_AGENT_PROGRAM)};
    const platform::Spawned s =
        platform::spawnProgram(argv, {"VLT_CONFIG_DIR=" + dir, "VLT_AGENT_TEST_FIRST_TICK_MS=100",
                                      "VLT_AGENT_TEST_MINUTE_MS=1000"});
    ASSERT_GE(s.pid, 0) << s.error;
    if (agents_.size() <= static_cast<size_t>(i)) agents_.resize(static_cast<size_t>(i) + 1, -1);
    agents_[static_cast<size_t>(i)] = s.pid;
  }
  void startAgents() {
    started_ = Clock::now();
    for (int i = 0; i < 3; ++i) startAgent(i);
  }
  void killAgent(int i, int sig) {
    const pid_t pid = agents_[static_cast<size_t>(i)];
    if (pid <= 0) return;
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    agents_[static_cast<size_t>(i)] = -1;
  }
  void stopAgents() {
    for (size_t i = 0; i < agents_.size(); ++i) killAgent(static_cast<int>(i), SIGTERM);
  }

  void requests(int n, const std::string& prefix = "r") {
    for (int start = 0; start < n; start += 100) {
      std::string values;
      for (int i = start; i < std::min(n, start + 100); ++i) {
        values += std::string(values.empty() ? "" : ",") + "('P','0','" + prefix +
                  std::to_string(i) + "')";
      }
      sql("insert into REQ (PARM1, PARM2, PARMETC) values " + values);
    }
  }

  // Polls `done` every half second up to `limit`; false when it never held.
  bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return done();
  }
  bool burstDone(int n, int node = 0) {
    return count("select count(*) from WF_INSTANCE where STATUS = 'CMP'", node) >= n &&
           count("select count(*) from REQ", node) == 0;
  }
  // The burst's figures as one line (printed, and in the failure messages): requests,
  // instances, requests started more than once, instances walked by two engines (a node
  // logged twice), instances not complete, requests left, seconds since the agents
  // started.
  std::string figures(int n) {
    std::ostringstream out;
    out << "figures: requests " << n << ", instances " << count("select count(*) from WF_INSTANCE")
        << ", duplicates " << count("select count(*) - count(distinct PARMETC) from WF_INSTANCE")
        << ", walked twice "
        << count(
               "select count(distinct PROCESS, INSTANCE) from (select PROCESS, INSTANCE from "
               "WF_INSTANCE_LOG group by PROCESS, INSTANCE, NODE having count(*) > 1) T")
        << ", left waiting " << count("select count(*) from WF_INSTANCE where STATUS <> 'CMP'")
        << ", requests left " << count("select count(*) from REQ") << ", seconds "
        << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_).count();
    return out.str();
  }
  // Every request started exactly one instance, each complete, none walked twice, no
  // claim of an instance left behind.
  void expectExactlyOnce(int n) {
    std::cout << figures(n) << std::endl;
    EXPECT_EQ(count("select count(*) from WF_INSTANCE"), n) << "one instance per request";
    EXPECT_EQ(count("select count(distinct PARMETC) from WF_INSTANCE"), n);
    EXPECT_EQ(count("select count(*) from WF_INSTANCE where STATUS <> 'CMP'"), 0);
    EXPECT_EQ(count("select count(*) from REQ"), 0);
    EXPECT_EQ(count("select count(*) from (select 1 from WF_INSTANCE_LOG group by PROCESS, "
                    "INSTANCE, NODE having count(*) > 1) T"),
              0)
        << "a node logged twice: two engines walked one instance";
    EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG"), 3L * n);
    EXPECT_EQ(count("select count(*) from WF_INSTANCE where CLAIM_OWNER is not null and "
                    "CLAIM_EXPIRES > utc_timestamp()"),
              0)
        << "every walk released its instance";
  }
  // Starts `perNode` engines at once against each node (no agent), each for a new
  // instance of `process` with the custom info `prefix`<node>_<k>, and waits for all.
  void runEnginesOnEveryNode(const std::string& process, const std::string& prefix, int perNode) {
    for (int i = 0; i < 3; ++i) {
      const std::string dir = scratch_ + "/engine" + std::to_string(i);
      fs::create_directories(dir);
      setenv("VLT_CONFIG_DIR", dir.c_str(), 1);
      ASSERT_TRUE(writeProfile(
                      "vltc", {"MySQL", cluster().node[i], db_, cluster().user, cluster().password})
                      .ok());
      unsetenv("VLT_CONFIG_DIR");
    }
    std::vector<pid_t> engines;
    for (int k = 0; k < perNode; ++k) {
      for (int i = 0; i < 3; ++i) {
        const std::string dir = scratch_ + "/engine" + std::to_string(i);
        const platform::Spawned s =
            platform::spawnProgram({VLT_ENGINE_PROGRAM, "vltc", process, "0",
                                    prefix + std::to_string(i) + "_" + std::to_string(k)},
                                   {"VLT_CONFIG_DIR=" + dir});
        EXPECT_GE(s.pid, 0) << s.error;
        if (s.pid >= 0) engines.push_back(s.pid);
      }
    }
    for (pid_t pid : engines) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }

  std::string agentLogs() {
    std::string all;
    for (int i = 0; i < 3; ++i) {
      std::ifstream in(scratch_ + "/agent" + std::to_string(i) + "/agent.log");
      std::stringstream s;
      s << in.rdbuf();
      all += "--- agent " + std::to_string(i) + "\n" + s.str().substr(0, 4000);
    }
    return all;
  }
  std::string systemLog() {
    std::string out;
    for (const auto& row : root_[0]->query("select LOG_MESSAGE from WF_SYSTEM_LOG limit 20")) {
      out += row[0].value_or("") + "\n";
    }
    return out;
  }

  std::string db_, scratch_;
  std::vector<std::unique_ptr<RootSession>> root_;
  std::vector<pid_t> agents_;
  Clock::time_point started_ = Clock::now();
};

constexpr auto kBurstLimit = std::chrono::seconds(300);

TEST_F(ClusterTest, ThreeAgentsStartEachRequestOnce) {
  const int n = burstSize();
  requests(n);
  startAgents();
  ASSERT_TRUE(waitFor([&] { return burstDone(n); }, kBurstLimit)) << figures(n) << "\n"
                                                                  << agentLogs() << systemLog();
  expectExactlyOnce(n);
}

TEST_F(ClusterTest, ANodeStoppedAndRestartedMidBurst) {
  const int n = burstSize();
  requests(n);
  startAgents();
  ASSERT_TRUE(
      waitFor([&] { return count("select count(*) from WF_INSTANCE") >= n / 5; }, kBurstLimit));
  ASSERT_EQ(clusterScript("stop-node 2"), 0);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ASSERT_EQ(clusterScript("start-node 2"), 0);
  openNode(1);
  ASSERT_TRUE(waitFor([&] { return burstDone(n); }, kBurstLimit)) << figures(n) << "\n"
                                                                  << agentLogs() << systemLog();
  expectExactlyOnce(n);
  EXPECT_EQ(count("select count(*) from WF_INSTANCE", 1), n) << "the restarted node caught up";
}

TEST_F(ClusterTest, AnAgentKilledMidBurstLeavesNothingLost) {
  const int n = burstSize();
  requests(n);
  startAgents();
  ASSERT_TRUE(
      waitFor([&] { return count("select count(*) from WF_INSTANCE") >= n / 5; }, kBurstLimit));
  killAgent(0, SIGKILL);
  // What it held expires after CLAIMSECONDS (20 s here); the others take it over.
  ASSERT_TRUE(waitFor([&] { return burstDone(n); }, kBurstLimit)) << figures(n) << "\n"
                                                                  << agentLogs() << systemLog();
  expectExactlyOnce(n);
}

TEST_F(ClusterTest, ANodeCutOffForThirtySecondsMidBurst) {
  if (std::system("command -v nft >/dev/null 2>&1") != 0) GTEST_SKIP() << "nft is not installed";
  const int n = burstSize();
  requests(n);
  startAgents();
  ASSERT_TRUE(
      waitFor([&] { return count("select count(*) from WF_INSTANCE") >= n / 5; }, kBurstLimit));
  ASSERT_EQ(clusterScript("cut 3"), 0) << "nftables refused the rules";
  // The cut-off node leaves the primary component and refuses work.
  EXPECT_TRUE(waitFor(
      [&] {
        return one("select variable_value from information_schema.global_status where "
                   "variable_name = 'wsrep_cluster_status'",
                   2) != "Primary";
      },
      std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::seconds(30));
  ASSERT_EQ(clusterScript("heal"), 0);
  ASSERT_TRUE(waitFor(
      [&] {
        return one("select variable_value from information_schema.global_status where "
                   "variable_name = 'wsrep_local_state_comment'",
                   2) == "Synced";
      },
      std::chrono::seconds(120)));
  openNode(2);
  ASSERT_TRUE(waitFor([&] { return burstDone(n); }, kBurstLimit)) << figures(n) << "\n"
                                                                  << agentLogs() << systemLog();
  expectExactlyOnce(n);
  EXPECT_EQ(count("select count(*) from WF_INSTANCE", 2), n) << "the cut-off node caught up";
}

// Engines started at once against different nodes (no agent): every new instance gets
// a number of its own, and none is lost to a refused COMMIT.
TEST_F(ClusterTest, ConcurrentStartsOnDifferentNodesGetDistinctNumbers) {
  constexpr int kPerNode = 10;
  runEnginesOnEveryNode("P", "n", kPerNode);
  EXPECT_EQ(count("select count(*) from WF_INSTANCE"), 3 * kPerNode) << systemLog();
  EXPECT_EQ(count("select count(distinct INSTANCE) from WF_INSTANCE"), 3 * kPerNode);
  EXPECT_EQ(count("select count(*) from WF_INSTANCE where STATUS <> 'CMP'"), 0);
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_NODE"), 3 * 3 * kPerNode)
      << "edge rows of refused tries were undone";
}

// Walks on different nodes that each start a child instance of one process race for the
// child's number: the cluster refuses all but one commit of each number, and a refused
// walk (it did nothing outside the database) is tried again, so every parent completes
// in its own run and every child has a number of its own.
TEST_F(ClusterTest, ConcurrentWalksStartingChildrenOnDifferentNodesAllComplete) {
  constexpr int kPerNode = 10;
  sql("insert into WF_PROCESS (PROCESS, PARMS, START_NODE, LOOP_MODE) values "
      "('W', 'A;', 'S', 0),('C', '', 'CS', 0)");
  sql("insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC, "
      "CREATE_OR_APPEND, VAL) values ('W','S','Message','N','A','A',''),"
      "('W','SP','SubProcess','N','A','A','C:'),('W','E','Message','Y','A','A',''),"
      "('C','CS','Message','Y','A','A','')");
  sql("insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values "
      "('W','S','SP'),('W','SP','E'),('W','E',''),('C','CS','')");
  runEnginesOnEveryNode("W", "w", kPerNode);
  const long refused =
      count("select count(*) from WF_SYSTEM_LOG where LOG_MESSAGE like '%COMMIT%'");
  std::cout << "figures: parents " << count("select count(*) from WF_INSTANCE where PROCESS = 'W'")
            << ", complete "
            << count("select count(*) from WF_INSTANCE where PROCESS = 'W' and STATUS = 'CMP'")
            << ", children " << count("select count(*) from WF_INSTANCE where PROCESS = 'C'")
            << ", walks given up on a refused commit " << refused << std::endl;
  EXPECT_EQ(count("select count(*) from WF_INSTANCE where PROCESS = 'W' and STATUS = 'CMP'"),
            3 * kPerNode)
      << systemLog();
  EXPECT_EQ(count("select count(*) from WF_INSTANCE where PROCESS = 'C'"), 3 * kPerNode);
  EXPECT_EQ(count("select count(distinct INSTANCE) from WF_INSTANCE where PROCESS = 'C'"),
            3 * kPerNode);
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where PROCESS = 'W'"), 3L * 3 * kPerNode)
      << "each parent walked once";
}

// One reply in the mailbox that all three agents read: it resumes its instance once.
TEST_F(ClusterTest, AReplySeenByEveryAgentActsOnce) {
  const auto& mail = vlt::test::mailServer();
  if (!mail.available()) GTEST_SKIP() << "private mail servers not running (./run servers up)";
  setting("INTEGRATIONS", "POPHOSTNAME", mail.host + ":" + std::to_string(mail.pop3Port));
  setting("INTEGRATIONS", "POPACCOUNTNAME", "agent");
  setting("INTEGRATIONS", "POPPASSWORD", vlt::scramble(mail.password("agent")));
  // The reply carries the older, unsigned tag: what is tested is who acts on it.
  setting("INTEGRATIONS", "UNSIGNEDTAGS", "ON");
  sql("insert into WF_PROCESS (PROCESS, PARMS, START_NODE, LOOP_MODE) values "
      "('Q', 'ANSWER;', 'S', 1)");
  sql("insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_TYPE, END_PROCESS, VAL) values "
      "('Q','S','Message','N',''),('Q','D','Decision','N','parameter.4:Yes=Yes;No=No;'),"
      "('Q','Yes','Message','Y',''),('Q','No','Message','Y','')");
  sql("insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values "
      "('Q','S','D'),('Q','D','Yes'),('Q','D','No'),('Q','Yes',''),('Q','No','')");
  sql("insert into WF_INSTANCE (PROCESS,INSTANCE,PARMETC,STATUS,STATUS_DTTM) values "
      "('Q',1,'x ','HLD',now())");
  sql("insert into WF_INSTANCE_NODE (PROCESS,INSTANCE,NODE,NODE_STATUS,NEXT_NODE,VAL) values "
      "('Q',1,'S','CMP','D',''),('Q',1,'D','PND','Yes',''),('Q',1,'D','PND','No',''),"
      "('Q',1,'Yes','INI','',''),('Q',1,'No','INI','','')");
  const std::string id = "<cluster-" + db_ + "@corp.example>";
  const std::string message = "From: mia@corp.example\r\nTo: " + mail.address("agent") +
                              "\r\nSubject: Re: approval\r\nMessage-ID: " + id +
                              "\r\n\r\nYes\r\n\r\n> vlt:" + vlt::scramble("vltc\\Q\\1") + "\r\n";
  const std::string box = mail.boxes + "/agent/Maildir/new/";
  const std::string file = box + "cluster." + db_;
  std::ofstream(file) << message;
  startAgents();
  const bool acted =
      waitFor([&] { return count("select count(*) from WF_INSTANCE where STATUS = 'CMP'") == 1; },
              std::chrono::seconds(120));
  // Let every agent read the mailbox a few more times.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::error_code ec;
  fs::remove(file, ec);
  ASSERT_TRUE(acted) << agentLogs() << systemLog();
  EXPECT_EQ(count("select count(*) from WF_INSTANCE_LOG where NODE = 'Yes'"), 1)
      << "the reply resumed the instance once";
  EXPECT_EQ(one("select STATE from WF_CLAIM where KIND = 'MSG'"), "FIN");
}

}  // namespace
}  // namespace vlt::cluster::test

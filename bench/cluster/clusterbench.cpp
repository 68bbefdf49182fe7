// vlt_bench_cluster: the whole system on the private three-node Galera cluster against
// one agent on the private single server. N requests (default 1000, --quick 100) of a
// three-node linear process in an interface table; three vltagent (one beside each
// node, its profile listing its node first) or one; the time from the first instance's
// start to the last completion; duplicates (must be 0); and per instance: statements
// the servers ran, bytes of write sets the cluster replicated, server CPU, and agent
// plus engine CPU. Skips the cluster case when no cluster is up (./run cluster up). On
// the single server a second, untimed run with the general log counts the statements
// that exist only for the claims: those naming WF_CLAIM, and writes or reads of an
// instance's claim columns that are not also its status write (the claim rides along
// with that one).
#include <fcntl.h>
#include <mysql.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "procs.h"
#include "uEncrypt.h"

extern char** environ;

namespace vlt::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Thrown by set-up, by the runs and by the 20-minute limit; main prints it and exits with 1.
struct Failure {
  std::string what;
};

// One root session (through a socket) or user session (host:port).
class Session {
 public:
  Session(const std::string& socket, const std::string& hostPort, const std::string& user,
          const std::string& password) {
    m_ = mysql_init(nullptr);
    std::string host;
    unsigned port = 0;
    if (socket.empty()) {
      host = hostPort.substr(0, hostPort.rfind(':'));
      port = static_cast<unsigned>(std::stoul(hostPort.substr(hostPort.rfind(':') + 1)));
    }
    if (!mysql_real_connect(m_, socket.empty() ? host.c_str() : nullptr, user.c_str(),
                            password.empty() ? nullptr : password.c_str(), nullptr, port,
                            socket.empty() ? nullptr : socket.c_str(), 0)) {
      throw Failure{"cannot connect: " + std::string(mysql_error(m_))};
    }
  }
  ~Session() { mysql_close(m_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Any result set is stored and freed so the connection is ready for the next query.
  void exec(const std::string& sql) {
    if (mysql_query(m_, sql.c_str()) != 0) throw Failure{sql + ": " + mysql_error(m_)};
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
  }
  // Returns the first column of the first row, or an empty string when there is no result, no row
  // or a NULL value.
  std::string one(const std::string& sql) {
    if (mysql_query(m_, sql.c_str()) != 0) throw Failure{sql + ": " + mysql_error(m_)};
    MYSQL_RES* r = mysql_store_result(m_);
    std::string out;
    if (r) {
      if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) out = row[0];
      mysql_free_result(r);
    }
    return out;
  }
  // An empty answer counts as 0, so a missing status variable or an empty sum adds nothing to the
  // counters.
  double number(const std::string& sql) {
    const std::string v = one(sql);
    return v.empty() ? 0 : std::stod(v);
  }

 private:
  MYSQL* m_ = nullptr;
};

struct Server {
  std::string hostPort, socket;
};

struct Target {
  std::string name;
  std::vector<Server> nodes;
  std::string user, password;
  bool galera = false;
};

// Reads shell lines of the form NAME=value, with or without a leading "export ", splitting at the
// first '='. Values are kept verbatim, quotes included; lines without '=' are ignored, and a later
// line overrides an earlier one.
std::map<std::string, std::string> envFile(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("export ", 0) == 0) line = line.substr(7);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// readlink does not terminate the path, so only n bytes are used; when it fails, the current
// directory is returned.
std::string programDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  return fs::path(std::string(path, static_cast<size_t>(n))).parent_path().string();
}

// CPU of a process from /proc: its own, or that of the children it reaped; -1 unreadable.
double procCpuMs(pid_t pid, bool children) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself contain spaces or ')', so parsing starts after the
  // last ')'. f[0] is the state field, f[11] and f[12] are utime and stime, and f[13] and f[14]
  // are cutime and cstime.
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; fields >> x;) f.push_back(x);
  if (f.size() < 15) return -1;
  const size_t at = children ? 13 : 11;
  // Clock ticks are converted to milliseconds: 250 ticks at 100 ticks per second give 2500 ms.
  return (std::stod(f[at]) + std::stod(f[at + 1])) * 1000.0 /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Result {
  double seconds = 0, statements = 0, bytes = 0, serverCpuMs = 0, agentsCpuMs = 0, enginesCpuMs = 0;
  double conflicts = 0;  // transactions the cluster refused (certification) or aborted
  long instances = 0, duplicates = 0;
  double claimTable = 0, claimColumns = 0;  // with the general log: see the top
};

constexpr const char* kDb = "bench_cluster";

// Builds the repository through a root socket session on the first node, counts status variables
// on every node before and after, runs one agent per node until all requests complete, and returns
// the differences. The database is dropped before returning, but not when a Failure is thrown.
Result run(const Target& t, int requests, const std::string& scratch, bool countClaims = false) {
  std::vector<std::unique_ptr<Session>> root;
  for (const auto& n : t.nodes) root.push_back(std::make_unique<Session>(n.socket, "", "root", ""));
  Session& db = *root[0];
  db.exec(std::string("drop database if exists ") + kDb);
  db.exec(std::string("create database ") + kDb);
  db.exec(std::string("use ") + kDb);
  {
    std::ifstream in(std::string(VLT_SOURCE_DIR) + "/scripts/vlt_mysql.sql");
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    script = script.substr(script.find("*/") + 2);
    size_t at = 0;
    while (at < script.size()) {
      size_t end = script.find("\n\n", at);
      if (end == std::string::npos) end = script.size();
      const std::string statement = script.substr(at, end - at);
      if (statement.find_first_not_of(" \n") != std::string::npos) db.exec(statement);
      at = end + 2;
    }
  }
  std::string hosts;
  for (const auto& n : t.nodes) hosts += (hosts.empty() ? "" : ",") + n.hostPort;
  const std::map<std::string, std::string> settings = {{"INTERFACETABLE", "REQ"},
                                                       {"PARMPROCESS", "PARM1"},
                                                       {"PARMINSTANCE", "PARM2"},
                                                       {"PARMCUSTOM", "PARMETC"},
                                                       {"DBPOLEMINS", "1"}};
  // Points the agents at the REQ interface table and maps its columns to process, instance and
  // custom parameters.
  for (const auto& [id, val] : settings) {
    db.exec("update WF_SETTINGS set VAL = '" + val + "' where IDENTIFIER = '" + id + "'");
  }
  const std::map<std::string, std::string> corp = {{"CORPTYPE", "MySQL"},
                                                   {"CORPHOST", hosts},
                                                   {"CORPNAME", kDb},
                                                   {"CORPUSERID", t.user},
                                                   {"CORPPASSWORD", scramble(t.password)}};
  // The password is stored only after passing through scramble.
  for (const auto& [id, val] : corp) {
    db.exec("update WF_SETTINGS set VAL = '" + val + "' where IDENTIFIER = '" + id + "'");
  }
  // A three-node linear process P, S to M to E, where E ends the process.
  db.exec("insert into WF_PROCESS (PROCESS, PARMS, START_NODE, LOOP_MODE) values ('P','A;','S',0)");
  db.exec(
      "insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_TYPE, END_PROCESS, VAL) values "
      "('P','S','Message','N',''),('P','M','Message','N',''),('P','E','Message','Y','')");
  db.exec(
      "insert into WF_PROCESS_SEQ (PROCESS, NODE, NEXT_NODE) values ('P','S','M'),('P','M','E'),"
      "('P','E','')");
  db.exec(
      "create table REQ (ID bigint not null auto_increment primary key, PARM1 varchar(90), "
      "PARM2 varchar(20), PARMETC varchar(255))");
  // Requests are inserted in batches of 100 rows: 250 requests give rows 0..99, 100..199 and
  // 200..249. Each PARMETC value "r<k>" is unique, which the duplicate count relies on.
  for (int i = 0; i < requests; i += 100) {
    std::string values;
    for (int k = i; k < std::min(requests, i + 100); ++k) {
      values += std::string(values.empty() ? "" : ",") + "('P','0','r" + std::to_string(k) + "')";
    }
    db.exec("insert into REQ (PARM1, PARM2, PARMETC) values " + values);
  }

  // Counters before.
  std::vector<pid_t> serverPids;
  double questionsBefore = 0, bytesBefore = 0, serverCpuBefore = 0, conflictsBefore = 0;
  const auto conflicts = [](Session& s) {
    return s.number(
        "select sum(variable_value) from information_schema.global_status where "
        "variable_name in ('WSREP_LOCAL_CERT_FAILURES', 'WSREP_LOCAL_BF_ABORTS')");
  };
  for (auto& s : root) {
    questionsBefore += s->number(
        "select variable_value from information_schema.global_status "
        "where variable_name = 'QUESTIONS'");
    if (t.galera) {
      bytesBefore += s->number(
          "select variable_value from information_schema.global_status "
          "where variable_name = 'WSREP_REPLICATED_BYTES'");
      conflictsBefore += conflicts(*s);
    }
    // A server's CPU is only tracked when its pid file is readable here and its /proc entry can be
    // parsed; other servers add nothing to the CPU figures.
    std::ifstream pidFile(s->one("select @@pid_file"));
    pid_t pid = 0;
    if (pidFile >> pid && procCpuMs(pid, false) >= 0) {
      serverPids.push_back(pid);
      serverCpuBefore += procCpuMs(pid, false);
    }
  }

  // The general log is sent to a table and emptied, so that only this run's statements are
  // counted.
  if (countClaims) {
    db.exec("set global log_output = 'TABLE'");
    db.exec("truncate table mysql.general_log");
    db.exec("set global general_log = ON");
  }

  // The agents: one per node, each with its own profile that lists its node first.
  std::vector<pid_t> agents;
  for (size_t i = 0; i < t.nodes.size(); ++i) {
    const std::string dir = scratch + "/" + t.name + std::to_string(i);
    fs::create_directories(dir);
    std::string list;
    for (size_t k = 0; k < t.nodes.size(); ++k) {
      // The node list is rotated so agent i lists node i first: with three nodes, agent 1 gets
      // nodes 2, 3, 1.
      list += (list.empty() ? "" : ",") + t.nodes[(i + k) % t.nodes.size()].hostPort;
    }
    // The spawned agent inherits environ, so each agent sees only the directory set just before
    // its spawn.
    setenv("VLT_CONFIG_DIR", dir.c_str(), 1);
    if (!writeProfile("bench", {"MySQL", list, kDb, t.user, t.password}).ok()) {
      throw Failure{"cannot write the profile in " + dir};
    }
    std::vector<std::string> args = {programDir() + "/vltagent", "bench"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The agent's stdout is discarded and its stderr goes to agent.log in its own directory.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (dir + "/agent.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
      throw Failure{"vltagent did not start"};
    }
    posix_spawn_file_actions_destroy(&fa);
    agents.push_back(pid);
  }
  unsetenv("VLT_CONFIG_DIR");
  const auto start = Clock::now();
  // Polls every 250 ms until the completed count reaches the request count. These polls, like the
  // counter queries, are included in the QUESTIONS figure of the first node.
  while (db.number("select count(*) from WF_INSTANCE where STATUS = 'CMP'") < requests) {
    if (Clock::now() - start > std::chrono::minutes(20)) {
      for (pid_t a : agents) kill(a, SIGTERM);
      throw Failure{"not every instance completed in 20 minutes (agent logs in " + scratch + ")"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  Result r;
  // Read while the agents are still alive: their own CPU, and the CPU of the children they have
  // reaped, counted as engine CPU.
  for (pid_t a : agents) {
    r.agentsCpuMs += procCpuMs(a, false);
    r.enginesCpuMs += procCpuMs(a, true);
  }
  for (auto& s : root) {
    r.statements += s->number(
        "select variable_value from information_schema.global_status "
        "where variable_name = 'QUESTIONS'");
    if (t.galera) {
      r.bytes += s->number(
          "select variable_value from information_schema.global_status "
          "where variable_name = 'WSREP_REPLICATED_BYTES'");
      r.conflicts += conflicts(*s);
    }
  }
  r.statements -= questionsBefore;
  if (countClaims) {
    // The log is switched off first, so the counting queries below are not logged themselves.
    db.exec("set global general_log = OFF");
    const std::string sent =
        "select count(*) from mysql.general_log where command_type = 'Query' and ";
    r.claimTable = db.number(sent + "argument like '%WF_CLAIM%'");
    // Claim-column statements that also name STATUS are excluded, since the claim rides along with
    // the status write.
    r.claimColumns = db.number(sent +
                               "(argument like '%CLAIM_OWNER%' or argument like '%CLAIM_EXPIRES%') "
                               "and argument not like '%STATUS%'");
    db.exec("truncate table mysql.general_log");
  }
  r.conflicts -= conflictsBefore;
  r.bytes -= bytesBefore;
  for (pid_t p : serverPids) r.serverCpuMs += procCpuMs(p, false);
  r.serverCpuMs -= serverCpuBefore;
  for (pid_t a : agents) {
    kill(a, SIGTERM);
    waitpid(a, nullptr, 0);
  }
  // From the first instance's creation to the last log row (both one-second stamps).
  r.seconds = std::max(1.0, db.number("select timestampdiff(second, min(STATUS_DTTM), "
                                      "(select max(COMPLETED) from WF_INSTANCE_LOG)) + 1 from "
                                      "WF_INSTANCE"));
  r.instances = static_cast<long>(db.number("select count(*) from WF_INSTANCE"));
  // Extra instances for the same request plus repeated node logs: 1001 instances with 1000
  // distinct PARMETC values, and 2 (process, instance, node) groups logged twice, give 1 + 2 = 3.
  r.duplicates = r.instances -
                 static_cast<long>(db.number("select count(distinct PARMETC) from WF_INSTANCE")) +
                 static_cast<long>(db.number(
                     "select count(*) from (select 1 from WF_INSTANCE_LOG group by PROCESS, "
                     "INSTANCE, NODE having count(*) > 1) T"));
  db.exec(std::string("drop database ") + kDb);
  return r;
}

// Rates and per-instance figures divide by the requested count, not by the instances found; the
// WRONG mark appears when there are duplicates or the instance count differs.
void print(const Target& t, int requests, const Result& r) {
  const double n = requests;
  std::cout << std::fixed << std::setprecision(1) << t.name << ": " << requests << " requests, "
            << t.nodes.size() << " agent(s) on " << t.nodes.size() << " server(s): " << r.seconds
            << " s = " << n / r.seconds << " completed instances/s; duplicates " << r.duplicates
            << (r.duplicates == 0 && r.instances == requests ? "" : "  <-- WRONG") << "\n"
            << std::setprecision(2) << "  per instance: " << r.statements / n
            << " statements (all servers), " << r.bytes / n << " bytes replicated, server CPU "
            << r.serverCpuMs / n << " ms, engine CPU " << r.enginesCpuMs / n << " ms, agent CPU "
            << r.agentsCpuMs / n << " ms; refused or aborted transactions " << r.conflicts << "\n";
}

}  // namespace
}  // namespace vlt::bench

int main(int argc, char** argv) {
  using namespace vlt::bench;
  int requests = 1000;
  bool clusterCase = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") requests = 100;
    if (a == "--single") clusterCase = false;  // only the single server
    // atoi gives 0 for a malformed value. An --only= selection that does not name cluster exits at
    // once with status 0.
    if (a.rfind("--requests=", 0) == 0) requests = std::atoi(a.c_str() + 11);
    if (a.rfind("--only=", 0) == 0 && a.find("cluster") == std::string::npos) return 0;
  }
  const std::string root = VLT_SOURCE_DIR;
  auto single = envFile(root + "/build/servers/env.sh");
  auto cluster = envFile(root + "/build/servers/cluster.env");
  char tmpl[] = "/tmp/vlt_bench_cluster_XXXXXX";
  // mkdtemp fills in tmpl in place; if it fails, /tmp itself is used.
  const std::string scratch = mkdtemp(tmpl) ? tmpl : "/tmp";
  int status = 0;
  try {
    if (!clusterCase) {
    } else if (!cluster["VLT_CLUSTER_NODE3"].empty()) {
      Target c{"cluster", {}, cluster["VLT_CLUSTER_USER"], cluster["VLT_CLUSTER_PASSWORD"], true};
      for (int i = 1; i <= 3; ++i) {
        c.nodes.push_back({cluster["VLT_CLUSTER_NODE" + std::to_string(i)],
                           cluster["VLT_CLUSTER_SOCKET" + std::to_string(i)]});
      }
      const Result r = run(c, requests, scratch);
      print(c, requests, r);
      if (r.duplicates != 0 || r.instances != requests) status = 1;
    } else {
      std::cout << "cluster: skipped, no cluster is up (./run cluster up)\n";
    }
    if (!single["VLT_MYSQL_PORT"].empty()) {
      Target s{
          "single server",
          {{single["VLT_MYSQL_HOST"] + ":" + single["VLT_MYSQL_PORT"], single["VLT_MYSQL_SOCKET"]}},
          single["VLT_MYSQL_USER"],
          single["VLT_MYSQL_PASSWORD"],
          false};
      const Result r = run(s, requests, scratch);
      print(s, requests, r);
      if (r.duplicates != 0 || r.instances != requests) status = 1;
      // The untimed run with the general log uses at most 200 requests, and its per-request
      // figures divide by that smaller count.
      const int counted = std::min(requests, 200);
      const Result c = run(s, counted, scratch, true);
      std::cout << std::setprecision(2) << "  claims (general log, " << counted
                << " requests): " << (c.claimTable + c.claimColumns) / counted
                << " extra statements per request (naming WF_CLAIM " << c.claimTable / counted
                << ", instance-claim statements of their own " << c.claimColumns / counted << ")\n";
      if (c.duplicates != 0 || c.instances != counted) status = 1;
    }
  } catch (const Failure& f) {
    std::cerr << "vlt_bench_cluster: " << f.what << "\n";
    return 1;
  }
  return status;
}

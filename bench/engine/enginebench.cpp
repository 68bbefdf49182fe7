// vlt_bench_engine: whole vltengine runs on two processes, a 10-node linear process of
// SQL and Message nodes and a decision-heavy one: engine runs per second, node steps
// per second, statements per node step, and the server-bound floor: the same statement
// sequence (captured from the server's general log) replayed in-process through
// Connector/C over one open session, taking turns with the engine runs. Also the
// engine's fixed start cost (a one-node process) next to its cost per step, and the
// system calls per statement of one traced run (strace). Prints one table; exit
// status 1 when a run fails or a goal (engine <= 1.3 x floor) is missed.
// The whole system ("agent"): N requests for the linear process in an interface table,
// vltagent started on the profile, the time until every instance is complete, against
// the same runs made serially by vltengine from a shell loop, and the CPU time of the
// agent itself, of the engines it started and of the server.
// Cases for --only: linear, decisions, scale, agent, and soak (only when named).
#include <fcntl.h>
#include <mysql.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "benchharness.h"
#include "procs.h"
#include "uEncrypt.h"

extern char** environ;

namespace vlt::bench {
namespace {

constexpr const char* kWorkflowDb = "bench_engine";
constexpr const char* kCorporateDb = "bench_engine_c";

struct Failure {
  std::string what;
};

// The server's Unix-domain socket (VLT_MYSQL_SOCKET), empty when not known: the
// engine's profile names it, so that engines and the floor's replay go over the
// transport a site with the server on the same machine uses.
std::string serverSocket() {
  const char* path = std::getenv("VLT_MYSQL_SOCKET");
  return path && *path == '/' && std::filesystem::exists(path) ? path : "";
}

class Admin {
 public:
  // Over TCP, or over the server's socket when `local`.
  explicit Admin(const ServerSettings& s, unsigned long flags = 0, bool local = false)
      : m_(mysql_init(nullptr)) {
    const std::string socket = local ? serverSocket() : "";
    if (!mysql_real_connect(m_, socket.empty() ? s.host.c_str() : "localhost", s.user.c_str(),
                            s.password.c_str(), nullptr, s.port,
                            socket.empty() ? nullptr : socket.c_str(), flags)) {
      throw Failure{std::string("connect: ") + mysql_error(m_)};
    }
  }
  ~Admin() { mysql_close(m_); }
  void exec(const std::string& sql) {
    exec_keep(sql);
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
  }
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    exec_keep(sql);
    std::vector<std::vector<std::string>> out;
    MYSQL_RES* res = mysql_store_result(m_);
    if (!res) return out;
    const unsigned n = mysql_num_fields(res);
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
      const unsigned long* len = mysql_fetch_lengths(res);
      std::vector<std::string> row;
      for (unsigned i = 0; i < n; ++i) row.emplace_back(r[i] ? std::string(r[i], len[i]) : "");
      out.push_back(std::move(row));
    }
    mysql_free_result(res);
    return out;
  }
  // Runs a statement and drops its rows; false when the server refuses it.
  bool tryExec(const std::string& sql) {
    if (mysql_real_query(m_, sql.data(), sql.size()) != 0) return false;
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
    return true;
  }
  std::string quote(const std::string& s) {
    std::string e(s.size() * 2 + 1, '\0');
    e.resize(mysql_real_escape_string(m_, e.data(), s.data(), s.size()));
    return "'" + e + "'";
  }

 private:
  void exec_keep(const std::string& sql) {
    if (mysql_real_query(m_, sql.data(), sql.size()) != 0) {
      throw Failure{std::string(mysql_error(m_)) + " in: " + sql.substr(0, 200)};
    }
  }
  MYSQL* m_;
};

std::string programDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Runs a program with its output discarded; its exit status, -1 when it did not run.
int runQuiet(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY,
                                   0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> scriptStatements(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.empty() || line == "\r") {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

void createRepository(Admin& db, const ServerSettings& s, const std::string& configDir) {
  for (const char* name : {kWorkflowDb, kCorporateDb}) {
    db.exec(std::string("drop database if exists ") + name);
    db.exec(std::string("create database ") + name + " character set utf8mb4");
  }
  db.exec(std::string("use ") + kWorkflowDb);
  for (const auto& s : scriptStatements(VLT_SOURCE_DIR "/scripts/vlt_mysql.sql")) db.exec(s);
  const std::string host =
      serverSocket().empty() ? s.host + ":" + std::to_string(s.port) : serverSocket();
  const std::pair<const char*, std::string> settings[] = {
      {"CORPTYPE", "MySQL"},
      {"CORPHOST", host},
      {"CORPNAME", kCorporateDb},
      {"CORPUSERID", s.user},
      {"CORPPASSWORD", vlt::scramble(s.password)}};
  for (const auto& [id, val] : settings) {
    db.exec("update WF_SETTINGS set VAL = " + db.quote(val) +
            " where SECTION = 'CONNECTIONS' and IDENTIFIER = '" + id + "'");
  }
  setenv("VLT_CONFIG_DIR", configDir.c_str(), 1);
  if (!vlt::writeProfile(kWorkflowDb, {"MySQL", host, kWorkflowDb, s.user, s.password}).ok()) {
    throw Failure{"cannot write the profile file in " + configDir};
  }
}

// "N" + number, written so that GCC 12 sees no overlapping copy in it.
std::string named(const char* prefix, int number) {
  std::string out(prefix);
  out += std::to_string(number);
  return out;
}

void node(Admin& db, const std::string& p, const std::string& n, const std::string& type,
          const std::string& val, const std::string& end = "N") {
  db.exec(
      "insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_TYPE, END_PROCESS, ASYNC_OR_SYNC, "
      "CREATE_OR_APPEND, VAL) values (" +
      db.quote(p) + "," + db.quote(n) + "," + db.quote(type) + "," + db.quote(end) + ",'A','A'," +
      db.quote(val) + ")");
}

void edge(Admin& db, const std::string& p, const std::string& n, const std::string& next) {
  db.exec("insert into WF_PROCESS_SEQ values (" + db.quote(p) + "," + db.quote(n) + "," +
          db.quote(next) + ")");
}

// Linear: N1..N10, odd ones SQL (two of them with a bind), even ones Message.
void defineLinear(Admin& db) {
  db.exec(
      "insert into WF_PROCESS (PROCESS, PARMS, START_NODE, LOOP_MODE) values "
      "('Linear','Customer;','N1',0)");
  for (int i = 1; i <= 10; ++i) {
    const std::string n = named("N", i);
    if (i % 2) {
      node(db, "Linear", n, "SQL",
           i == 3   ? "select concat('customer ', :C)"
           : i == 5 ? "select :V"
                    : "select count(*) from WF_PROCESS_NODE where PROCESS = 'Linear'");
    } else {
      node(db, "Linear", n, "Message", "", i == 10 ? "Y" : "N");
    }
    edge(db, "Linear", n, i == 10 ? "" : named("N", i + 1));
  }
  db.exec("insert into WF_PROCESS_BIND values ('Linear','N3',':C','parameter.4 (Customer)')");
  db.exec("insert into WF_PROCESS_BIND values ('Linear','N5',':V','variable.N3')");
}

// Decisions: S -> D1; Dk -> Ak (taken on "Yes") and Bk (tried, not taken); Ak -> Dk+1;
// A5 -> E (end).
void defineDecisions(Admin& db) {
  db.exec(
      "insert into WF_PROCESS (PROCESS, PARMS, START_NODE, LOOP_MODE) values "
      "('Decisions','Answer;','S',0)");
  node(db, "Decisions", "S", "Message", "");
  node(db, "Decisions", "E", "Message", "", "Y");
  edge(db, "Decisions", "S", "D1");
  edge(db, "Decisions", "E", "");
  for (int k = 1; k <= 5; ++k) {
    const std::string d = named("D", k), a = named("A", k), b = named("B", k);
    node(db, "Decisions", d, "Decision", "parameter.4:" + a + "=Yes;" + b + "=No;");
    node(db, "Decisions", a, "Message", "");
    node(db, "Decisions", b, "Message", "");
    edge(db, "Decisions", d, a);
    edge(db, "Decisions", d, b);
    edge(db, "Decisions", a, k == 5 ? "E" : named("D", k + 1));
    edge(db, "Decisions", b, "");
  }
}

// Single: one Message node that ends the process: what every run costs before its steps.
void defineSingle(Admin& db) {
  db.exec(
      "insert into WF_PROCESS (PROCESS, PARMS, START_NODE, LOOP_MODE) values "
      "('Single','Answer;','S',0)");
  node(db, "Single", "S", "Message", "", "Y");
  edge(db, "Single", "S", "");
}

struct Capture {
  std::vector<std::string> statements;  // Query and Execute texts of the engine's sessions
  int prepares = 0;
  int steps = 0;  // edges completed in the run
};

// One engine run with the general log on; the statements its sessions sent.
Capture capture(Admin& db, const std::vector<std::string>& engineArgs, const std::string& process) {
  const std::string savedOutput = db.rows("select @@global.log_output")[0][0];
  db.exec("set global general_log = 0");
  db.exec("truncate table mysql.general_log");
  db.exec("set global log_output = 'TABLE'");
  db.exec("set global general_log = 1");
  const int rc = runQuiet(engineArgs);
  db.exec("set global general_log = 0");
  db.exec("set global log_output = " + db.quote(savedOutput));
  if (rc != 0) throw Failure{"vltengine exited with " + std::to_string(rc)};
  std::set<std::string> threads;
  for (const auto& r : db.rows("select thread_id from mysql.general_log where command_type = "
                               "'Connect' and argument like '% on bench_engine%'")) {
    threads.insert(r[0]);
  }
  Capture c;
  for (const auto& r : db.rows("select thread_id, command_type, argument from "
                               "mysql.general_log")) {
    if (!threads.count(r[0])) continue;
    if (r[1] == "Query" || r[1] == "Execute") c.statements.push_back(r[2]);
    if (r[1] == "Prepare") ++c.prepares;
  }
  const auto last = db.rows("select max(INSTANCE) from bench_engine.WF_INSTANCE where PROCESS = " +
                            db.quote(process));
  c.steps =
      std::stoi(db.rows("select count(*) from bench_engine.WF_INSTANCE_NODE where "
                        "NODE_STATUS = 'CMP' and PROCESS = " +
                        db.quote(process) + " and INSTANCE = " + last[0][0])[0][0]);
  return c;
}

// Commits a run makes: its COMMIT statements and the writes it sent outside a
// transaction (each of which the server commits on its own).
int commitsOf(const std::vector<std::string>& statements) {
  int commits = 0;
  bool inTransaction = false;
  for (const std::string& raw : statements) {
    std::string word;
    for (char c : raw) {
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (word.empty()) continue;
        break;
      }
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word == "begin" || word == "start") {
      inTransaction = true;
    } else if (word == "commit" || word == "rollback") {
      commits += word == "commit";
      inTransaction = false;
    } else if (!inTransaction && (word == "insert" || word == "update" || word == "delete")) {
      ++commits;
    }
  }
  return commits;
}

struct Row {
  std::string name;
  int runs = 0;
  Sample engineBest, floorBest, zFloorBest;
  double engineMean = 0, floorMean = 0;
  Capture cap;
  std::map<std::string, long> syscalls;  // of one traced run; empty without strace
};

double mean(const std::vector<Sample>& s) {
  double t = 0;
  for (const auto& x : s) t += x.wallMs;
  return s.empty() ? 0 : t / static_cast<double>(s.size());
}

// System calls of one run by name (strace -c -f); empty when strace is not there.
std::map<std::string, long> traceSyscalls(const std::vector<std::string>& args,
                                          const std::string& scratch) {
  const std::string out = scratch + "/strace.txt";
  std::vector<std::string> traced = {"strace", "-f", "-c", "-o", out, "--"};
  traced.insert(traced.end(), args.begin(), args.end());
  std::map<std::string, long> calls;
  if (runQuiet(traced) != 0) return calls;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    // "% time  seconds  usecs/call  calls  errors  syscall"; errors may be blank.
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 5 || f[0].find('.') == std::string::npos) continue;
    const std::string& name = f.back();
    if (name == "total") continue;
    calls[name] = std::atol(f[3].c_str());
  }
  return calls;
}

Row measure(Admin& db, const ServerSettings& server, const std::string& process,
            const std::vector<std::string>& userArgs, int repeat, const std::string& scratch) {
  std::vector<std::string> args = {programDir() + "/vltengine", kWorkflowDb, process, "0"};
  args.insert(args.end(), userArgs.begin(), userArgs.end());
  Row row;
  row.name = process;
  row.runs = repeat;
  row.cap = capture(db, args, process);
  if (const char* keep = std::getenv("VLT_BENCH_KEEP_SQL"); keep && *keep) {
    std::ofstream out(std::string(keep) + "/" + process + ".sql");
    for (const auto& s : row.cap.statements) out << s << ";\n";
  }
  // The floor: the captured statements over one open session, as fast as the server
  // answers them; engine runs and replays take turns.
  // The same over a compressed session, as the engine's own sessions are (the driver's
  // default): what the protocol choice costs, apart from the engine's own work.
  Admin replayer(server, 0, true), zReplayer(server, CLIENT_COMPRESS);
  replayer.exec(std::string("use ") + kWorkflowDb);
  zReplayer.exec(std::string("use ") + kWorkflowDb);
  std::vector<Sample> engine, floor, zFloor;
  auto clean = [&] {
    // The captured run's own rows go first, so the replay inserts them anew.
    for (const char* t : {"WF_INSTANCE", "WF_INSTANCE_NODE", "WF_INSTANCE_LOG"}) {
      db.exec(std::string("delete from bench_engine.") + t +
              " where PROCESS = " + db.quote(process));
    }
  };
  for (int i = 0; i < repeat; ++i) {
    Stopwatch w;
    if (runQuiet(args) != 0) throw Failure{"vltengine failed"};
    engine.push_back(w.elapsed());
    clean();
    Stopwatch r;
    for (const auto& statement : row.cap.statements) replayer.tryExec(statement);
    floor.push_back(r.elapsed());
    clean();
    Stopwatch z;
    for (const auto& statement : row.cap.statements) zReplayer.tryExec(statement);
    zFloor.push_back(z.elapsed());
  }
  row.engineBest = best(engine);
  row.floorBest = best(floor);
  row.zFloorBest = best(zFloor);
  row.engineMean = mean(engine);
  row.floorMean = mean(floor);
  row.syscalls = traceSyscalls(args, scratch);
  return row;
}

// The engine's fixed cost: the best run of a one-node process.
Sample startCost(const std::vector<std::string>& args, int repeat) {
  std::vector<Sample> samples;
  for (int i = 0; i < repeat; ++i) {
    Stopwatch w;
    if (runQuiet(args) != 0) throw Failure{"vltengine failed on the one-node process"};
    samples.push_back(w.elapsed());
  }
  return best(samples);
}

constexpr double kFloorGoal = 1.3;
constexpr double kStartGoalMs = 3.0;

// Prints the table; the number of goals missed.
int print(const std::vector<Row>& rows, const Sample& start) {
  std::cout << std::fixed << std::setprecision(2);
  std::cout << "case        runs  engine ms/run (best/mean)  runs/s   steps/run  steps/s  "
               "stmts/run  stmts/step  floor ms/run (best/mean)  engine/floor (best/mean)  goal\n";
  int missed = 0;
  for (const auto& r : rows) {
    const double perRun = r.engineMean;
    const double ratio = r.engineBest.wallMs / std::max(0.01, r.floorBest.wallMs);
    const bool met = ratio <= kFloorGoal;
    missed += !met;
    std::cout << std::left << std::setw(12) << r.name << std::right << std::setw(4) << r.runs
              << std::setw(12) << r.engineBest.wallMs << " /" << std::setw(8) << perRun
              << std::setw(10) << 1000.0 / perRun << std::setw(10) << r.cap.steps << std::setw(10)
              << r.cap.steps * 1000.0 / perRun << std::setw(10) << r.cap.statements.size()
              << std::setw(12)
              << static_cast<double>(r.cap.statements.size()) / std::max(1, r.cap.steps)
              << std::setw(14) << r.floorBest.wallMs << " /" << std::setw(8) << r.floorMean
              << std::setw(10) << ratio << " /" << std::setw(6) << perRun / r.floorMean
              << "    <= " << kFloorGoal << (met ? " met" : " MISSED") << "\n";
  }
  std::cout << "(statements: Query and Execute entries of the engine's sessions in the general "
               "log; prepares not counted; the floor replays them through Connector/C over one "
               "open session, over the engine's transport: "
            << (serverSocket().empty() ? "TCP" : "Unix-domain socket") << ", uncompressed)\n";
  for (const auto& r : rows) {
    std::cout << "commits per run, " << r.name << ": " << commitsOf(r.cap.statements)
              << " (COMMITs and writes outside a transaction)\n";
  }
  std::cout << "floor over a compressed TCP session (best):";
  for (const auto& r : rows) {
    std::cout << " " << r.name << " " << r.zFloorBest.wallMs << " ms, engine/floor "
              << r.engineBest.wallMs / std::max(0.01, r.zFloorBest.wallMs) << ";";
  }
  std::cout << "\n";
  std::cout << "engine start (a one-node process): " << start.wallMs
            << " ms (best; goal <= " << kStartGoalMs << " ms "
            << (start.wallMs <= kStartGoalMs ? "met" : "NOT met") << ");";
  for (const auto& r : rows) {
    std::cout << " per step, " << r.name << ": "
              << (r.engineBest.wallMs - start.wallMs) / std::max(1, r.cap.steps) << " ms";
  }
  std::cout << "\n";
  for (const auto& r : rows) {
    if (r.syscalls.empty()) {
      std::cout << "system calls per statement, " << r.name << ": not traced (no strace)\n";
      continue;
    }
    const double n = static_cast<double>(std::max<size_t>(1, r.cap.statements.size()));
    auto per = [&](std::initializer_list<const char*> names) {
      long total = 0;
      for (const char* name : names) {
        auto it = r.syscalls.find(name);
        if (it != r.syscalls.end()) total += it->second;
      }
      return static_cast<double>(total) / n;
    };
    std::cout << "system calls per statement (one traced run), " << r.name << ": send "
              << per({"sendto", "sendmsg"}) << ", receive " << per({"recvfrom", "recvmsg"})
              << ", poll " << per({"poll", "ppoll"}) << ", brk " << per({"brk"}) << ", mmap/munmap "
              << per({"mmap", "munmap"}) << "\n";
  }
  return missed;
}

// CPU time of a live process from /proc/<pid>/stat: its own (utime + stime), or that of
// the children it has reaped (cutime + cstime); -1 when it cannot be read.
double procCpuMs(pid_t pid, bool children) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; fields >> x;) f.push_back(x);
  if (f.size() < 15) return -1;  // f[0] is field 3 (state): utime is field 14
  const size_t at = children ? 13 : 11;
  const double ticks = std::stod(f[at]) + std::stod(f[at + 1]);
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct AgentResult {
  int requests = 0;
  std::string maxEngines;
  double fromTickMs = 0, fromStartMs = 0, serialMs = 0;
  double agentCpuMs = 0, enginesCpuMs = 0, serverCpuMs = -1;
};

constexpr double kFirstTickMs = 10000;  // the agent's first tick comes this long after its start

// Points the integration settings at the interface table BENCH_REQ (made anew with
// `requests` rows for `process`, one parameter each) and empties the instance tables.
// With `indexed`, the table has a key on its three items, as a site that queues many
// requests gives it: the agent deletes each request it started by those items.
void prepareRequests(Admin& db, const std::string& process, long requests, bool indexed = false) {
  const auto setting = [&](const char* id, const std::string& val) {
    db.exec("update bench_engine.WF_SETTINGS set VAL = " + db.quote(val) +
            " where SECTION = 'INTEGRATIONS' and IDENTIFIER = '" + id + "'");
  };
  setting("INTERFACETABLE", "BENCH_REQ");
  setting("PARMPROCESS", "PROC");
  setting("PARMINSTANCE", "INST");
  setting("PARMCUSTOM", "CUSTOM");
  setting("DBPOLEMINS", "1");
  // The mail step reads the agent's mailbox when the private mail servers are there.
  const char* popPort = std::getenv("VLT_POP3_PORT");
  const char* popPassword = std::getenv("VLT_MAIL_PASSWORD_AGENT");
  if (popPort && popPassword) {
    setting("POPHOSTNAME",
            std::string(std::getenv("VLT_POP3_HOST") ? std::getenv("VLT_POP3_HOST") : "127.0.0.1") +
                ":" + popPort);
    setting("POPACCOUNTNAME", "agent");
    setting("POPPASSWORD", vlt::scramble(popPassword));
  }
  for (const char* t : {"WF_INSTANCE", "WF_INSTANCE_NODE", "WF_INSTANCE_LOG"}) {
    db.exec(std::string("delete from bench_engine.") + t);
  }
  db.exec("drop table if exists bench_engine_c.BENCH_REQ");
  db.exec(
      "create table bench_engine_c.BENCH_REQ (PROC varchar(90), INST varchar(20), "
      "CUSTOM varchar(200)" +
      std::string(indexed ? ", key BENCH_REQ_ITEMS (PROC, INST, CUSTOM)" : "") + ")");
  for (long i = 0; i < requests; i += 500) {
    std::string values;
    for (long k = i; k < std::min(requests, i + 500); ++k) {
      values += std::string(values.empty() ? "" : ",") + "(" + db.quote(process) + ",'0','c" +
                std::to_string(k) + "')";
    }
    db.exec("insert into bench_engine_c.BENCH_REQ values " + values);
  }
}

// The server's process id from its pid file, when its /proc entry is readable.
std::optional<pid_t> serverPid(Admin& db) {
  std::ifstream pidFile(db.rows("select @@pid_file")[0][0]);
  pid_t pid = 0;
  if (pidFile >> pid && procCpuMs(pid, false) >= 0) return pid;
  return std::nullopt;
}

// Starts vltagent on the bench profile, its standard error into `log`.
pid_t startAgent(const std::string& log) {
  std::vector<std::string> args = {programDir() + "/vltagent", kWorkflowDb};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t agent = 0;
  const int rc = posix_spawn(&agent, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw Failure{"vltagent did not start"};
  return agent;
}

AgentResult measureAgent(Admin& db, const std::string& scratch, int requests) {
  prepareRequests(db, "Linear", requests);
  // The repository's default bound of engines at once, unless VLT_BENCH_MAXENGINES names one.
  if (const char* n = std::getenv("VLT_BENCH_MAXENGINES"); n && *n) {
    db.exec("update bench_engine.WF_SETTINGS set VAL = " + db.quote(n) +
            " where SECTION = 'INTEGRATIONS' and IDENTIFIER = 'MAXENGINES'");
  }
  AgentResult r;
  r.requests = requests;
  r.maxEngines = db.rows(
      "select VAL from bench_engine.WF_SETTINGS where IDENTIFIER = "
      "'MAXENGINES'")[0][0];
  const auto completed = [&] {
    return std::stoi(
        db.rows("select count(*) from bench_engine.WF_INSTANCE where STATUS = "
                "'CMP'")[0][0]);
  };
  const std::optional<pid_t> server = serverPid(db);
  const double serverBefore = server ? procCpuMs(*server, false) : 0;
  const std::string agentOutput = scratch + "/agent.log";
  Stopwatch clock;
  const pid_t agent = startAgent(agentOutput);
  // Ten minutes are far more than a working system needs for the largest run.
  while (completed() < requests) {
    if (clock.elapsed().wallMs > 600000) {
      kill(agent, SIGTERM);
      waitpid(agent, nullptr, 0);
      throw Failure{"the agent did not complete every instance in ten minutes (see " + agentOutput +
                    ")"};
    }
    int status = 0;
    if (waitpid(agent, &status, WNOHANG) == agent) {
      throw Failure{"vltagent ended early (see " + agentOutput + ")"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  r.fromStartMs = clock.elapsed().wallMs;
  r.fromTickMs = r.fromStartMs - kFirstTickMs;
  r.agentCpuMs = procCpuMs(agent, false);
  r.enginesCpuMs = procCpuMs(agent, true);
  if (server) r.serverCpuMs = procCpuMs(*server, false) - serverBefore;
  kill(agent, SIGTERM);
  waitpid(agent, nullptr, 0);
  const auto counts = db.rows(
      "select count(*), count(distinct PARMETC) from bench_engine.WF_INSTANCE where PROCESS = "
      "'Linear'");
  const auto left = db.rows("select count(*) from bench_engine_c.BENCH_REQ")[0][0];
  if (counts[0][0] != std::to_string(requests) || counts[0][1] != counts[0][0] || left != "0") {
    throw Failure{"the agent made " + counts[0][0] + " instances for " + std::to_string(requests) +
                  " requests (" + counts[0][1] + " distinct), " + left + " requests left"};
  }
  db.exec("drop table bench_engine_c.BENCH_REQ");

  // The same runs, one after another, from a shell loop.
  const std::vector<std::string> loop = {
      "/bin/sh", "-c",
      "i=0; while [ $i -lt " + std::to_string(requests) +
          " ]; do i=$((i+1)); \"$0\" bench_engine Linear 0 s$i || exit 1; done",
      programDir() + "/vltengine"};
  Stopwatch serial;
  if (runQuiet(loop) != 0) throw Failure{"the serial vltengine loop failed"};
  r.serialMs = serial.elapsed().wallMs;
  return r;
}

std::string seconds(double ms) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << ms / 1000 << " s";
  return out.str();
}

// --- Scale: the same work with many completed instances already in the repository ---

// One engine run with its output discarded: wall time and the child's CPU (wait4).
Sample runTimed(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  Stopwatch w;
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw Failure{"cannot start " + args[0]};
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Failure{args[0] + " failed"};
  Sample out = w.elapsed();
  out.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
              (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
  return out;
}

// Completed instances of Linear numbered from..to, with their ten edge rows and ten log
// rows each, written by bulk statements in slices of 50,000 instances.
void populate(Admin& db, long from, long to) {
  for (long a = from; a <= to; a += 50000) {
    const long b = std::min(to, a + 49999);
    const std::string seq = "seq_" + std::to_string(a) + "_to_" + std::to_string(b);
    db.exec(
        "insert into bench_engine.WF_INSTANCE (PROCESS,INSTANCE,PARMETC,STATUS,PRIOR_PROCESS,"
        "PRIOR_INSTANCE,STATUS_DTTM) select 'Linear', seq, 'Ann ', 'CMP', '', 0, now() from " +
        seq);
    db.exec(
        "insert into bench_engine.WF_INSTANCE_NODE (PROCESS,INSTANCE,NODE,NODE_STATUS,"
        "NEXT_NODE,VAL) select s.PROCESS, q.seq, s.NODE, 'CMP', s.NEXT_NODE, 'x' from "
        "bench_engine.WF_PROCESS_SEQ s join " +
        seq + " q where s.PROCESS = 'Linear'");
    db.exec(
        "insert into bench_engine.WF_INSTANCE_LOG (PROCESS,INSTANCE,NODE,COMPLETED,`SQL`,"
        "SQL_RESULT) select n.PROCESS, q.seq, n.NODE, now(), '', 'x' from "
        "bench_engine.WF_PROCESS_NODE n join " +
        seq + " q where n.PROCESS = 'Linear'");
  }
}

struct ScaleRow {
  long instances = 0;
  Sample engine;           // best of the runs: wall, and the engine's CPU
  double serverCpuMs = 0;  // per run, mean
  Sample pendingScan;      // the agent's pending scan, best
};

// CPU of the server process so far; -1 when it cannot be read.
double serverCpu(Admin& db) {
  std::ifstream pidFile(db.rows("select @@pid_file")[0][0]);
  pid_t pid = 0;
  return pidFile >> pid ? procCpuMs(pid, false) : -1;
}

// A global status value of the server as a number; -1 when it is not there.
double globalStatus(Admin& db, const std::string& name) {
  const auto r = db.rows("show global status like " + db.quote(name));
  return r.empty() || r[0].size() < 2 ? -1 : std::atof(r[0][1].c_str());
}

// After a bulk fill the server is still at work: it writes the fill's dirty pages back
// and purges the history of the deletes before it. Measuring then would count that work
// as the runs'. So the page cleaner is told to write every dirty page
// (innodb_max_dirty_pages_pct 0 for the while), and the measurement waits until the
// dirty pages and the history list are down and the server idles (under 5 % of a CPU
// for three seconds in a row), at most VLT_BENCH_SETTLE_SECONDS (default 900).
void settle(Admin& db) {
  const std::string pctBefore = db.rows("select @@global.innodb_max_dirty_pages_pct")[0][0];
  struct Restore {
    Admin& db;
    std::string value;
    ~Restore() { db.tryExec("set global innodb_max_dirty_pages_pct = " + value); }
  } restore{db, pctBefore};
  db.exec("set global innodb_max_dirty_pages_pct = 0");
  const char* env = std::getenv("VLT_BENCH_SETTLE_SECONDS");
  const double limitMs = 1000.0 * (env && *env ? std::atof(env) : 900);
  Stopwatch clock;
  int quiet = 0;
  double dirty = 0, history = 0, cpu = serverCpu(db);
  while (clock.elapsed().wallMs < limitMs) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double now = serverCpu(db);
    dirty = globalStatus(db, "Innodb_buffer_pool_pages_dirty");
    history = globalStatus(db, "Innodb_history_list_length");
    const bool idle = now >= 0 && cpu >= 0 && now - cpu < 50;
    cpu = now;
    quiet = dirty <= 100 && history <= 100 && idle ? quiet + 1 : 0;
    if (quiet >= 3) break;
  }
  std::cerr << "vlt_bench_engine: the server settled in " << clock.elapsed().wallMs / 1000
            << " s (dirty pages " << dirty << ", history list " << history
            << (quiet >= 3 ? "" : "; NOT settled, measured anyway") << ")\n";
}

ScaleRow measureAtScale(Admin& db, long instances, int repeat) {
  settle(db);
  ScaleRow row;
  row.instances = instances;
  const std::vector<std::string> args = {programDir() + "/vltengine", kWorkflowDb, "Linear", "0",
                                         "Ann"};
  std::vector<Sample> engine, scan;
  const double before = serverCpu(db);
  for (int i = 0; i < repeat; ++i) engine.push_back(runTimed(args));
  row.serverCpuMs = (serverCpu(db) - before) / repeat;
  for (int i = 0; i < repeat; ++i) {
    Stopwatch w;
    // The agent's statement, with the time it binds written as the server's clock.
    db.rows(
        "select PROCESS, INSTANCE, PARMETC from bench_engine.WF_INSTANCE A where STATUS = "
        "'PND' and exists (select 1 from bench_engine.WF_INSTANCE_NODE where PROCESS = "
        "A.PROCESS and INSTANCE = A.INSTANCE and NODE_STATUS = 'PND') and (CLAIM_EXPIRES is "
        "null or CLAIM_EXPIRES < utc_timestamp())");
    scan.push_back(w.elapsed());
  }
  row.engine = best(engine);
  row.pendingScan = best(scan);
  return row;
}

// The scale table: sizes from VLT_BENCH_SCALE ("1000,100000" unless set; a million
// takes minutes to write), each compared with the empty repository.
void runScale(Admin& db, int repeat) {
  std::vector<long> sizes;
  const char* env = std::getenv("VLT_BENCH_SCALE");
  std::stringstream list(env && *env ? env : "1000,100000");
  for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::atol(item.c_str()));
  for (const char* t : {"WF_INSTANCE", "WF_INSTANCE_NODE", "WF_INSTANCE_LOG"}) {
    db.exec(std::string("delete from bench_engine.") + t);
  }
  std::vector<ScaleRow> rows = {measureAtScale(db, 0, repeat)};
  // The runs' own instances are numbered above the filler's: they go before each fill.
  long filled = 0;
  for (long n : sizes) {
    db.exec("delete from bench_engine.WF_INSTANCE where INSTANCE > " + std::to_string(filled));
    db.exec("delete from bench_engine.WF_INSTANCE_NODE where INSTANCE > " + std::to_string(filled));
    db.exec("delete from bench_engine.WF_INSTANCE_LOG where INSTANCE > " + std::to_string(filled));
    Stopwatch fill;
    populate(db, filled + 1, n);
    filled = n;
    db.exec(
        "analyze table bench_engine.WF_INSTANCE, bench_engine.WF_INSTANCE_NODE, "
        "bench_engine.WF_INSTANCE_LOG");
    std::cerr << "vlt_bench_engine: " << n << " completed instances written in "
              << fill.elapsed().wallMs / 1000 << " s\n";
    rows.push_back(measureAtScale(db, n, repeat));
  }
  const ScaleRow& empty = rows.front();
  std::cout << std::fixed << std::setprecision(2)
            << "\nscale: Linear runs with N completed instances (10 edge rows, 10 log rows each) "
               "already there\n"
            << "N           engine ms (best wall / best CPU)  server CPU ms/run  pending scan ms  "
               "vs empty (engine wall, server CPU, scan)  goal <= 1.2\n";
  for (const ScaleRow& r : rows) {
    const double e = r.engine.wallMs / std::max(0.01, empty.engine.wallMs);
    const double sv = r.serverCpuMs / std::max(0.01, empty.serverCpuMs);
    const double sc = r.pendingScan.wallMs / std::max(0.01, empty.pendingScan.wallMs);
    const bool met = e <= 1.2 && sv <= 1.2 && (r.pendingScan.wallMs <= 1.0 || sc <= 1.2);
    std::cout << std::left << std::setw(12) << r.instances << std::right << std::setw(10)
              << r.engine.wallMs << " /" << std::setw(8) << r.engine.cpuMs << std::setw(20)
              << r.serverCpuMs << std::setw(16) << r.pendingScan.wallMs << std::setw(12) << e
              << std::setw(8) << sv << std::setw(8) << sc << "    "
              << (r.instances == 0 ? ""
                  : met            ? "met"
                                   : "NOT met")
              << "\n";
  }
  std::cout << "(a pending scan under 1 ms counts as flat: its timer resolution and the "
               "round trip dominate)\n";
}

// Completed 10-node instances per second of the whole system on this machine, with
// durable commits; the server's CPU per instance at most half of the 15.2 ms measured
// before the engine committed each step once.
constexpr double kRateGoal = 200;
constexpr double kServerCpuGoalMs = 7.6;

void printAgent(const AgentResult& r) {
  const double total = r.agentCpuMs + r.enginesCpuMs + std::max(0.0, r.serverCpuMs);
  const double rate = r.requests * 1000.0 / r.fromTickMs;
  const double share = 100.0 * r.agentCpuMs / total;
  std::cout << std::fixed << std::setprecision(1);
  std::cout << "\nwhole system: " << r.requests
            << " requests for Linear (10 nodes) in the interface table, vltagent started, "
               "MAXENGINES "
            << r.maxEngines << "\n"
            << "  agent, from its first tick to the last completion: " << r.fromTickMs / 1000
            << " s = " << rate << " completed instances/s (from its start: " << r.fromStartMs / 1000
            << " s; the first tick comes 10 s after the start)\n"
            << "  serial vltengine shell loop: " << r.serialMs / 1000
            << " s = " << r.requests * 1000.0 / r.serialMs << " instances/s\n"
            << std::setprecision(2) << "  CPU per instance: server "
            << (r.serverCpuMs < 0 ? -1 : r.serverCpuMs / r.requests)
            << " ms (goal <= " << kServerCpuGoalMs << " "
            << (r.serverCpuMs >= 0 && r.serverCpuMs / r.requests <= kServerCpuGoalMs ? "met"
                                                                                     : "NOT met")
            << "), engines " << r.enginesCpuMs / r.requests << " ms, agent "
            << r.agentCpuMs / r.requests << " ms\n"
            << "  CPU: agent " << r.agentCpuMs / 1000 << " s (" << r.agentCpuMs / r.requests
            << " ms per instance, " << share << "% of the total), engines " << r.enginesCpuMs / 1000
            << " s, server "
            << (r.serverCpuMs < 0 ? std::string("not readable") : seconds(r.serverCpuMs))
            << "; total " << total / 1000 << " s over " << r.fromTickMs / 1000 << " s wall\n"
            << "  goal: >= " << kRateGoal << " instances/s "
            << (rate >= kRateGoal ? "met" : "NOT met") << "; agent CPU < 5% of the total "
            << (share < 5 ? "met" : "NOT met") << "\n";
}

// --- Soak: the agent over many instances of the one-node process ---

// What a live process holds: resident memory, open descriptors, threads, and its
// children (engines running or ended but not yet reaped).
struct ProcSample {
  long rssKb = 0;
  int fds = 0;  // less one per child: the agent watches each engine through a pidfd
  int threads = 0;
  int children = 0;
  int zombies = 0;
};

// The first number after "Name:" in /proc/<pid>/status; -1 when absent.
long statusField(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  }
  return -1;
}

char processState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

ProcSample sampleProcess(pid_t pid) {
  namespace fs = std::filesystem;
  ProcSample s;
  s.rssKb = statusField(pid, "VmRSS");
  s.threads = static_cast<int>(statusField(pid, "Threads"));
  const std::string base = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(base + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) {
      ++s.children;
      s.zombies += processState(child) == 'Z';
    }
  }
  for (auto it = fs::directory_iterator(base + "/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++s.fds;
  }
  s.fds -= s.children;
  return s;
}

// Processes running the bench's vltengine, whoever started them.
int enginesRunning() {
  namespace fs = std::filesystem;
  const fs::path engine = fs::path(programDir()) / "vltengine";
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code linkError;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
    if (!linkError && exe == engine && processState(std::atoi(name.c_str())) != 'Z') ++n;
  }
  return n;
}

struct SoakResult {
  long requests = 0;
  long warmAt = 0;  // completed instances when the warm-up sample was taken
  ProcSample warm, peak, end;
  double wallMs = 0, agentCpuMs = 0, enginesCpuMs = 0, serverCpuMs = -1;
  int zombiesAtEnd = 0, strayEngines = 0;
  bool exitedCleanly = false;
};

// `requests` requests for the one-node process, the agent started on them; its
// resident memory, descriptors and threads after the warm-up (a tenth of the
// instances, at least 1,000), their highest values since and at the end, and what is
// left running or unreaped.
SoakResult runSoak(Admin& db, const std::string& scratch, long requests) {
  prepareRequests(db, "Single", requests, true);
  SoakResult r;
  r.requests = requests;
  r.warmAt = std::min(requests, std::max(1000L, requests / 10));
  // Instance numbers are given out in order as engines start: the largest is a cheap
  // measure of progress (a key lookup) where a count would read every row.
  const auto started = [&] {
    const auto v = db.rows(
        "select coalesce(max(INSTANCE), 0) from bench_engine.WF_INSTANCE where PROCESS = "
        "'Single'")[0][0];
    return std::atol(v.c_str());
  };
  const auto completed = [&] {
    return std::atol(
        db.rows("select count(*) from bench_engine.WF_INSTANCE where STATUS = 'CMP'")[0][0]
            .c_str());
  };
  const std::optional<pid_t> server = serverPid(db);
  const double serverBefore = server ? procCpuMs(*server, false) : 0;
  const std::string agentOutput = scratch + "/soak-agent.log";
  Stopwatch clock;
  const pid_t agent = startAgent(agentOutput);
  const double limitMs = 600000.0 + 20.0 * static_cast<double>(requests);
  const auto stop = [&](const std::string& why) {
    kill(agent, SIGTERM);
    waitpid(agent, nullptr, 0);
    throw Failure{why + " (see " + agentOutput + ")"};
  };
  bool warm = false;
  for (long done = 0; done < requests;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (clock.elapsed().wallMs > limitMs) stop("the agent did not complete the soak in time");
    int status = 0;
    if (waitpid(agent, &status, WNOHANG) == agent) {
      throw Failure{"vltagent ended early (see " + agentOutput + ")"};
    }
    const long now = started();
    const ProcSample s = sampleProcess(agent);
    if (!warm && now >= r.warmAt) {
      warm = true;
      r.warm = r.peak = s;
    } else if (warm) {
      r.peak.rssKb = std::max(r.peak.rssKb, s.rssKb);
      r.peak.fds = std::max(r.peak.fds, s.fds);
      r.peak.threads = std::max(r.peak.threads, s.threads);
    }
    if (now >= requests) done = completed();
  }
  r.wallMs = clock.elapsed().wallMs;
  // The agent reaps ended engines at least once a second: give it a few.
  for (int i = 0; i < 50 && sampleProcess(agent).children > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  r.end = sampleProcess(agent);
  r.zombiesAtEnd = r.end.zombies;
  r.agentCpuMs = procCpuMs(agent, false);
  r.enginesCpuMs = procCpuMs(agent, true);
  if (server) r.serverCpuMs = procCpuMs(*server, false) - serverBefore;
  kill(agent, SIGTERM);
  int status = 0;
  waitpid(agent, &status, 0);
  r.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.strayEngines = enginesRunning();
  const auto counts = db.rows(
      "select count(*), count(distinct PARMETC) from bench_engine.WF_INSTANCE where PROCESS = "
      "'Single'");
  if (counts[0][0] != std::to_string(requests) || counts[0][1] != counts[0][0]) {
    throw Failure{"the soak made " + counts[0][0] + " instances for " + std::to_string(requests) +
                  " requests (" + counts[0][1] + " distinct)"};
  }
  db.exec("drop table bench_engine_c.BENCH_REQ");
  return r;
}

constexpr double kSoakFlat = 1.10;

// Prints the soak; false when it was not flat or left something behind.
bool printSoak(const SoakResult& r) {
  const auto within = [](double value, double base) { return value <= base * kSoakFlat + 0.5; };
  const bool rss = within(static_cast<double>(r.peak.rssKb), static_cast<double>(r.warm.rssKb)) &&
                   within(static_cast<double>(r.end.rssKb), static_cast<double>(r.warm.rssKb));
  const bool fds = within(r.peak.fds, r.warm.fds) && within(r.end.fds, r.warm.fds);
  const bool threads =
      within(r.peak.threads, r.warm.threads) && within(r.end.threads, r.warm.threads);
  const bool clean = r.zombiesAtEnd == 0 && r.strayEngines == 0 && r.end.children == 0;
  std::cout << std::fixed << std::setprecision(2) << "\nsoak: " << r.requests
            << " requests for Single (one node), vltagent started on them\n"
            << "  " << r.wallMs / 1000 << " s from the agent's start = "
            << r.requests * 1000.0 / std::max(1.0, r.wallMs - kFirstTickMs)
            << " completed instances/s from its first tick; CPU per instance: server "
            << (r.serverCpuMs < 0 ? -1 : r.serverCpuMs / static_cast<double>(r.requests))
            << " ms, engines " << r.enginesCpuMs / static_cast<double>(r.requests) << " ms, agent "
            << r.agentCpuMs / static_cast<double>(r.requests) << " ms\n"
            << "  agent after " << r.warmAt << " instances / highest since / at the end:"
            << " resident " << r.warm.rssKb << " / " << r.peak.rssKb << " / " << r.end.rssKb
            << " kB; descriptors " << r.warm.fds << " / " << r.peak.fds << " / " << r.end.fds
            << " (less one per running engine); threads " << r.warm.threads << " / "
            << r.peak.threads << " / " << r.end.threads << "\n"
            << "  left at the end: " << r.end.children << " children of the agent ("
            << r.zombiesAtEnd << " unreaped), " << r.strayEngines
            << " vltengine still running after the agent stopped; agent exit "
            << (r.exitedCleanly ? "clean" : "NOT clean") << "\n"
            << "  goal: flat within " << (kSoakFlat - 1) * 100 << " % after the warm-up "
            << (rss && fds && threads ? "met" : "NOT met") << "; nothing left running or unreaped "
            << (clean && r.exitedCleanly ? "met" : "NOT met") << "\n";
  return rss && fds && threads && clean && r.exitedCleanly;
}

}  // namespace
}  // namespace vlt::bench

int main(int argc, char** argv) {
  using namespace vlt::bench;
  std::string error;
  const auto options = parseOptions(argc, argv, error);
  const auto server = serverFromEnvironment(error);
  if (!options || !server) {
    std::cerr << "vlt_bench_engine: " << error << "\n";
    return 1;
  }
  if (!options->runs("vltengine")) return 0;
  const int repeat = options->repeat > 0 ? options->repeat : options->quick ? 3 : 30;
  const std::string scratch =
      (std::filesystem::temp_directory_path() / ("vlt_bench_engine." + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(scratch);
  // For profiling single engine runs afterwards: keep the repository and the profile.
  const bool keep = std::getenv("VLT_BENCH_KEEP_DB") != nullptr;
  int status = 0;
  try {
    Admin db(*server);
    // Durable commits, as a site that cares about its approvals runs its server; with
    // VLT_BENCH_RELAXED=1 the private server's relaxed setting (flush once a second).
    const std::string flushBefore = db.rows("select @@global.innodb_flush_log_at_trx_commit")[0][0];
    const bool relaxed = std::getenv("VLT_BENCH_RELAXED") != nullptr;
    db.exec(std::string("set global innodb_flush_log_at_trx_commit = ") + (relaxed ? "2" : "1"));
    const auto settings = db.rows(
        "select @@global.innodb_flush_log_at_trx_commit, "
        "@@global.sync_binlog, @@global.log_bin");
    std::cout << "server: innodb_flush_log_at_trx_commit=" << settings[0][0]
              << (relaxed ? " (relaxed)" : " (durable)") << ", sync_binlog=" << settings[0][1]
              << ", log_bin=" << settings[0][2] << "; engines reach it over "
              << (serverSocket().empty() ? "TCP" : "its Unix-domain socket") << "\n";
    struct Restore {
      Admin& db;
      std::string value;
      ~Restore() { db.tryExec("set global innodb_flush_log_at_trx_commit = " + value); }
    } restore{db, flushBefore};
    createRepository(db, *server, scratch);
    defineLinear(db);
    defineDecisions(db);
    defineSingle(db);
    std::vector<Row> rows;
    if (options->wants("linear"))
      rows.push_back(measure(db, *server, "Linear", {"Ann"}, repeat, scratch));
    if (options->wants("decisions")) {
      rows.push_back(measure(db, *server, "Decisions", {"Yes"}, repeat, scratch));
    }
    if (!rows.empty()) {
      const Sample start =
          startCost({programDir() + "/vltengine", kWorkflowDb, "Single", "0", "Yes"}, repeat);
      if (print(rows, start) > 0) status = 1;
    }
    if (options->wants("scale")) runScale(db, options->quick ? 3 : 10);
    // The soak takes many minutes: only when named (--only=soak); VLT_BENCH_SOAK sets
    // the number of requests.
    if (std::find(options->only.begin(), options->only.end(), "soak") != options->only.end()) {
      const char* count = std::getenv("VLT_BENCH_SOAK");
      const long requests = count && *count ? std::atol(count) : options->quick ? 2000 : 100000;
      std::cout << machineLoad() << "\n";
      if (!printSoak(runSoak(db, scratch, std::max(1L, requests)))) status = 1;
    }
    if (options->wants("agent")) {
      std::cout << machineLoad() << "\n";
      printAgent(measureAgent(db, scratch, options->quick ? 100 : 1000));
    }
    if (keep) {
      std::cerr << "vlt_bench_engine: kept the databases and VLT_CONFIG_DIR=" << scratch << "\n";
    } else {
      for (const char* name : {kWorkflowDb, kCorporateDb}) {
        db.exec(std::string("drop database if exists ") + name);
      }
    }
  } catch (const Failure& f) {
    std::cerr << "vlt_bench_engine: " << f.what << "\n";
    status = 1;
  }
  if (!keep) std::filesystem::remove_all(scratch);
  return status;
}

// Timing, options and reporting shared by the benchmark programs. Wall time comes from
// steady_clock, client CPU time (user + system of this process) from getrusage, so the
// server's work never counts as the client's CPU. Single-threaded use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vlt::bench {

// One timed run, in milliseconds.
struct Sample {
  double wallMs = 0;
  double cpuMs = 0;
};

// Started on construction; elapsed() may be read any number of times.
class Stopwatch {
 public:
  Stopwatch();
  Sample elapsed() const;

 private:
  int64_t wallNs_;
  int64_t cpuNs_;
};

// The best of several runs: the least wall time and, separately, the least CPU time; {}
// for no samples. On a shared machine other work only ever adds time, so the least is
// the most repeatable figure.
Sample best(const std::vector<Sample>& samples);

// How far the runs lie apart: "812.3 .. 1020.5 (median 850.1)" for wall and for CPU time,
// so a reader can judge how much the best figure is worth on a busy machine.
std::string spreadText(const std::vector<Sample>& samples);

// Runs `clients` x `repeat` timed runs in turns, the first client moving on by one in each
// round, so that drift on the machine and the order of runs hit all clients alike.
// runOne(i, sample) measures client i once; a false stops everything (false returned).
// samples[i] collects client i's runs.
bool timeInTurns(size_t clients, int repeat, const std::function<bool(size_t, Sample&)>& runOne,
                 std::vector<std::vector<Sample>>& samples);

// "load average 5.52 over 2 CPUs" (the one-minute average), and a warning when other
// work competes for the CPUs, which makes wall times noisy.
std::string machineLoad();

// Where the private MariaDB is, from VLT_MYSQL_HOST/PORT/USER/PASSWORD.
struct ServerSettings {
  std::string host;
  uint32_t port = 0;
  std::string user;
  std::string password;
};

// The settings, or nullopt with `error` set when a variable is missing.
std::optional<ServerSettings> serverFromEnvironment(std::string& error);

// Options every benchmark program takes: --quick, --repeat=N, --only=a,b, --client=NAME
// and --no-check. Unknown options are an error so that typos do not go unnoticed.
struct Options {
  bool quick = false;             // smaller data and fewer repeats, for a smoke run
  int repeat = 0;                 // 0: the program's default
  std::vector<std::string> only;  // case names to run; empty: all
  std::string client;             // run only this client; empty: all
  bool check = true;              // false: skip the untimed check run (for a profiler)
  bool wants(const std::string& caseName) const;
  bool runs(const std::string& clientName) const;
};

// Parses argv; nullopt with `error` set on an unknown or malformed option.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);

// One line of the comparison table: a case measured for our client and a reference.
struct Comparison {
  std::string name;
  Sample ours, reference;
  std::optional<double> wallGoal, cpuGoal;  // ratio ours / reference at or below this
  bool measuredOurs = true, measuredReference = true;
};

// One case's timed runs for the report: the spread of every client's runs goes to
// `spreads` ("<case>, <client>: ..."); each client but the reference (the last one, when
// `withReference`) gets a row against it, and only the client named `goalClient` carries
// `goal`, for wall and CPU time. samples[i] holds the runs of clients[i].
void addCaseResults(const std::string& caseName, const std::vector<std::string>& clients,
                    const std::vector<std::vector<Sample>>& samples, bool withReference,
                    const std::string& goalClient, std::optional<double> goal,
                    std::vector<Comparison>& rows, std::vector<std::string>& spreads);
// The same with separate goals for wall and CPU time.
void addCaseResults(const std::string& caseName, const std::vector<std::string>& clients,
                    const std::vector<std::vector<Sample>>& samples, bool withReference,
                    const std::string& goalClient, std::optional<double> wallGoal,
                    std::optional<double> cpuGoal, std::vector<Comparison>& rows,
                    std::vector<std::string>& spreads);

// Prints the table with ratios and whether each goal is met; returns the number of
// goals missed.
int printComparisons(std::ostream& out, const std::string& oursName,
                     const std::string& referenceName, const std::vector<Comparison>& rows);

// The report's closing lines: how many goals were missed and cases failed, and the
// machine's load at the end.
void printSummary(std::ostream& out, int missed, int failures);

}  // namespace vlt::bench

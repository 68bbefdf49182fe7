/*
 * Measures runs and turns them into the benchmark report. A Stopwatch takes wall time from
 * steady_clock and process CPU time from getrusage, and timeInTurns collects Samples per client in
 * rotating order. addCaseResults reduces each client's samples to its best figures in Comparison
 * rows and adds spread lines. printComparisons renders the rows as a fixed-width table through
 * formatLine, goalText and ratioText, and printSummary closes with the missed and failed counts
 * and the machine load. Options and server settings come from argv and the environment before any
 * run, and all results live in the callers' vectors.
 */
#include "benchharness.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vlt::bench {
namespace {

// Nanoseconds on the monotonic clock; only differences between two readings mean anything, since
// the clock's epoch is unspecified.
int64_t wallNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t cpuNowNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // User plus system time of the whole process, with microseconds scaled to nanoseconds: 1 s and
  // 250 us give 1000250000.
  auto ns = [](const timeval& tv) { return int64_t(tv.tv_sec) * 1000000000 + tv.tv_usec * 1000; };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Splits on commas and drops empty pieces: "a,,b," yields "a" and "b", because a comma at position
// 0 adds nothing and a trailing comma leaves the loop with empty text.
std::vector<std::string> splitComma(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    size_t comma = text.find(',');
    if (comma) parts.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

std::string ratioText(double ours, double reference) {
  // A reference of zero or less has no meaningful ratio, so the column shows a dash instead of
  // dividing.
  if (reference <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", ours / reference);
  return buf;
}

// "wall <= 2.1 met" or "wall, CPU <= 1 MISSED (CPU)"; "" without goals.
std::string goalText(const Comparison& row, bool& missed) {
  missed = false;
  if (!row.wallGoal && !row.cpuGoal) return "";
  if (!row.measuredOurs || !row.measuredReference) return "(not compared)";
  std::string which;
  // Adds the name of each measure whose ratio ours / reference exceeds its goal; a measure without
  // a goal, or with a reference time of zero, never counts as missed.
  auto check = [&](const std::optional<double>& goal, double ours, double ref, const char* name) {
    if (!goal || ref <= 0 || ours / ref <= *goal) return;
    which += which.empty() ? name : std::string(", ") + name;
  };
  check(row.wallGoal, row.ours.wallMs, row.reference.wallMs, "wall");
  check(row.cpuGoal, row.ours.cpuMs, row.reference.cpuMs, "CPU");
  missed = !which.empty();
  // The label names every measure that carries a goal, while the number printed is the wall goal
  // whenever one is set, otherwise the CPU goal.
  std::string what = row.wallGoal && row.cpuGoal ? "wall, CPU" : row.wallGoal ? "wall" : "CPU";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s <= %.3g %s", what.c_str(),
                row.wallGoal ? *row.wallGoal : *row.cpuGoal,
                missed ? ("MISSED (" + which + ")").c_str() : "met");
  return buf;
}

std::string msText(bool measured, double ms) {
  if (!measured) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", ms);
  return buf;
}

// One line of the table: name, four times, two ratios, goal.
std::string formatLine(const std::string& name, const std::string& a, const std::string& b,
                       const std::string& c, const std::string& d, const std::string& wall,
                       const std::string& cpu, const std::string& goal) {
  char line[256];
  std::snprintf(line, sizeof line, "%-36s %10s %10s %10s %10s %6s %6s  %s", name.c_str(), a.c_str(),
                b.c_str(), c.c_str(), d.c_str(), wall.c_str(), cpu.c_str(), goal.c_str());
  std::string text = line;
  // Trailing spaces are cut so that a row with an empty goal column ends right after the CPU
  // ratio.
  return text.substr(0, text.find_last_not_of(' ') + 1) + '\n';
}

}  // namespace

// Both clocks are read at construction, so elapsed() measures from the moment the Stopwatch was
// created.
Stopwatch::Stopwatch() : wallNs_(wallNowNs()), cpuNs_(cpuNowNs()) {}

Sample Stopwatch::elapsed() const {
  // Nanosecond differences divided by 1e6 give milliseconds, e.g. 2500000 ns becomes 2.5 ms.
  return {double(wallNowNs() - wallNs_) / 1e6, double(cpuNowNs() - cpuNs_) / 1e6};
}

// Wall and CPU time are minimised independently, so the two figures can come from different runs:
// runs {10, 5} and {8, 7} give {8, 5}.
Sample best(const std::vector<Sample>& samples) {
  if (samples.empty()) return {};
  Sample least = samples.front();
  for (const Sample& s : samples) {
    least.wallMs = std::min(least.wallMs, s.wallMs);
    least.cpuMs = std::min(least.cpuMs, s.cpuMs);
  }
  return least;
}

std::string spreadText(const std::vector<Sample>& samples) {
  if (samples.empty()) return "no runs";
  // Builds one part for the member that field points to, from a sorted copy of the values; for an
  // even count the median is the upper of the two middle values, index 2 of 4.
  auto line = [&](double Sample::*field, const char* what) {
    std::vector<double> v;
    for (const Sample& s : samples) v.push_back(s.*field);
    std::sort(v.begin(), v.end());
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %.1f .. %.1f (median %.1f)", what, v.front(), v.back(),
                  v[v.size() / 2]);
    return std::string(buf);
  };
  return line(&Sample::wallMs, "wall") + ", " + line(&Sample::cpuMs, "CPU");
}

bool timeInTurns(size_t clients, int repeat, const std::function<bool(size_t, Sample&)>& runOne,
                 std::vector<std::vector<Sample>>& samples) {
  // Clears earlier results so that samples[i] holds exactly this call's runs.
  samples.assign(clients, {});
  for (int r = 0; r < repeat; ++r) {
    for (size_t k = 0; k < clients; ++k) {
      // Rotates the starting client each round: with 3 clients, round 0 runs 0,1,2, round 1 runs
      // 1,2,0 and round 2 runs 2,0,1.
      size_t i = (k + size_t(r)) % clients;
      Sample s;
      // Runs recorded before a failing run stay in samples.
      if (!runOne(i, s)) return false;
      samples[i].push_back(s);
    }
  }
  return true;
}

std::string machineLoad() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    // A missing or unreadable /proc/loadavg leaves the load at 0, which never triggers the
    // warning.
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  char text[160];
  // The warning appears when the one-minute load exceeds half the online CPUs: 1.2 over 2 CPUs
  // warns, 0.9 does not.
  std::snprintf(text, sizeof text, "load average %.2f over %ld CPUs%s", load, cpus,
                load > 0.5 * double(cpus)
                    ? ": other work competes for the CPUs, so wall times are noisy"
                    : "");
  return text;
}

std::optional<ServerSettings> serverFromEnvironment(std::string& error) {
  auto get = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  ServerSettings s{get("VLT_MYSQL_HOST"), 0, get("VLT_MYSQL_USER"), get("VLT_MYSQL_PASSWORD")};
  // A missing port, or one without leading digits, parses to 0 and so fails the check below.
  s.port = uint32_t(std::strtoul(get("VLT_MYSQL_PORT").c_str(), nullptr, 10));
  if (s.host.empty() || s.port == 0 || s.user.empty()) {
    error =
        "VLT_MYSQL_HOST, VLT_MYSQL_PORT and VLT_MYSQL_USER are not set; run `./run bench`, or "
        "source build/servers/env.sh first";
    return std::nullopt;
  }
  return s;
}

// An empty list selects every case; otherwise only exact name matches count.
bool Options::wants(const std::string& caseName) const {
  return only.empty() || std::find(only.begin(), only.end(), caseName) != only.end();
}

bool Options::runs(const std::string& clientName) const {
  return client.empty() || client == clientName;
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--quick") {
      o.quick = true;
    } else if (arg.rfind("--repeat=", 0) == 0) {
      // Skips the 9 characters of "--repeat="; atoi yields 0 for text without digits, which the
      // check rejects.
      o.repeat = std::atoi(argv[i] + 9);
      // The comma expression sets error and then returns nullopt.
      if (o.repeat < 1) return error = "--repeat needs a number of at least 1", std::nullopt;
    } else if (arg.rfind("--only=", 0) == 0) {
      // Offset 7 is the length of "--only="; a later --only replaces an earlier list rather than
      // extending it.
      o.only = splitComma(arg.substr(7));
    } else if (arg == "--no-check") {
      o.check = false;
    } else if (arg.rfind("--client=", 0) == 0) {
      // Offset 9 is the length of "--client=".
      o.client = std::string(arg.substr(9));
    } else {
      error = "unknown option " + std::string(arg) +
              " (known: --quick, --repeat=N, --only=case,..., --client=name, --no-check)";
      return std::nullopt;
    }
  }
  return o;
}

void addCaseResults(const std::string& caseName, const std::vector<std::string>& clients,
                    const std::vector<std::vector<Sample>>& samples, bool withReference,
                    const std::string& goalClient, std::optional<double> goal,
                    std::vector<Comparison>& rows, std::vector<std::string>& spreads) {
  // Delegates with the single goal used for both wall and CPU time.
  addCaseResults(caseName, clients, samples, withReference, goalClient, goal, goal, rows, spreads);
}

void addCaseResults(const std::string& caseName, const std::vector<std::string>& clients,
                    const std::vector<std::vector<Sample>>& samples, bool withReference,
                    const std::string& goalClient, std::optional<double> wallGoal,
                    std::optional<double> cpuGoal, std::vector<Comparison>& rows,
                    std::vector<std::string>& spreads) {
  // Spreads are recorded for every client, the reference included.
  for (size_t i = 0; i < clients.size(); ++i)
    spreads.push_back(caseName + ", " + clients[i] + ": " + spreadText(samples[i]));
  // With a reference the loop stops before the last client: clients {ours, other, ref} yield rows
  // for ours and other, each against ref's best.
  for (size_t i = 0; i + (withReference ? 1 : 0) < clients.size(); ++i) {
    const bool own = clients[i] == goalClient;
    // Without a reference, measuredReference is false and the reference sample stays zero, so
    // goalText reports "(not compared)" and both ratios show dashes.
    Comparison row{caseName + ", " + clients[i],
                   best(samples[i]),
                   {},
                   own ? wallGoal : std::nullopt,
                   own ? cpuGoal : std::nullopt,
                   true,
                   withReference};
    if (withReference) row.reference = best(samples.back());
    rows.push_back(row);
  }
}

int printComparisons(std::ostream& out, const std::string& oursName,
                     const std::string& referenceName, const std::vector<Comparison>& rows) {
  // Names are cut to 10 characters to fit the %10s time columns.
  std::string ours = oursName.substr(0, 10), ref = referenceName.substr(0, 10);
  char top[128];
  std::snprintf(top, sizeof top, "%-36s %21s %21s %13s\n", "", "wall ms", "client CPU ms",
                "ours / ref");
  out << top << formatLine("case", ours, ref, ours, ref, "wall", "CPU", "goal")
      << std::string(112, '-') << '\n';
  int missedCount = 0;
  for (const Comparison& r : rows) {
    bool missed = false;
    std::string goal = goalText(r, missed);
    // Adds one per row with any miss, whether wall, CPU or both exceeded the goal.
    missedCount += missed;
    bool both = r.measuredOurs && r.measuredReference;
    out << formatLine(r.name, msText(r.measuredOurs, r.ours.wallMs),
                      msText(r.measuredReference, r.reference.wallMs),
                      msText(r.measuredOurs, r.ours.cpuMs),
                      msText(r.measuredReference, r.reference.cpuMs),
                      both ? ratioText(r.ours.wallMs, r.reference.wallMs) : "-",
                      both ? ratioText(r.ours.cpuMs, r.reference.cpuMs) : "-", goal);
  }
  return missedCount;
}

void printSummary(std::ostream& out, int missed, int failures) {
  // Zero misses prints "all goals met"; the load is read at print time, after all runs.
  out << '\n'
      << (missed ? std::to_string(missed) + " goal(s) missed" : "all goals met") << ", " << failures
      << " case(s) failed\nAt the end: " << machineLoad() << ".\n";
}

}  // namespace vlt::bench

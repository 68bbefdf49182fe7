/*
 * Runs the whole-process cases: for each case --only selects, it builds the kxsql commands
 * (direct, then client-library) and the vlt_bench_cfetch command, each of which --client can drop.
 * An optional check run has every program read the full result and compares what each read, as
 * digest text. Then the timed runs take turns through timeInTurns. The programs' names and samples
 * go to addCaseResults, with Connector/C last when it runs. Each case that fails is reported on
 * standard error, counted, and left out of the table.
 */
#include "processcases.h"

#include <iostream>

#include "benchclient.h"
#include "benchdata.h"
#include "benchprocess.h"

namespace vlt::bench {
namespace {

// Rebuilds the values from kxsql's tab-separated output (header line skipped, \N a NULL,
// \t \n \\ unescaped) into a full digest, to compare with Connector/C's.
class TsvDigest {
 public:
  void feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) take(data[i]);
  }
  const Digest& digest() const { return digest_; }

 private:
  // Header mode lasts through the first newline: that newline switches it off and is itself
  // dropped.
  void take(char c) {
    if (header_) {
      header_ = c != '\n';
      return;
    }
    // A tab ends a value and a newline ends both a value and a row. For example, the bytes a, \,
    // t, b, tab give raw_ "a\tb" and value_ "a<TAB>b".
    if (c == '\t' || c == '\n') {
      // NULL is judged on the raw text, so a value written \\N (the text \N) decodes to a
      // backslash and N and is not taken as NULL.
      if (raw_ == "\\N") {
        touchValue(digest_, nullptr, 0, Touch::Full);
      } else {
        touchValue(digest_, value_.data(), value_.size(), Touch::Full);
      }
      raw_.clear();
      value_.clear();
      if (c == '\n') ++digest_.rows;
      return;
    }
    raw_ += c;
    if (escape_) {
      // After a backslash, t and n become tab and newline; any other character, a backslash
      // included, is kept as it is.
      value_ += c == 't' ? '\t' : c == 'n' ? '\n' : c;
      escape_ = false;
    } else if (c == '\\') {
      escape_ = true;
    } else {
      value_ += c;
    }
  }

  // raw_ keeps the undecoded text for the NULL test, and value_ the decoded bytes that are hashed.
  bool header_ = true, escape_ = false;
  std::string raw_, value_;
  Digest digest_;
};

// One program in the comparison: its name, and its command for a timed run and for the
// check run (whose output proves what it read).
struct Program {
  std::string name;
  std::vector<std::string> timed, check;
  // Picks how the check run's output is read: as TSV fed to TsvDigest, or as a first line that
  // already carries the digest.
  bool isKxsql = true;
};

// The same five fields, in the same order, as the first line of Connector/C's check output, since
// checkPrograms compares the two as strings.
std::string digestText(const Digest& d) {
  return std::to_string(d.rows) + " " + std::to_string(d.values) + " " + std::to_string(d.nulls) +
         " " + std::to_string(d.bytes) + " " + std::to_string(d.hash);
}

Program kxsqlProgram(const ServerSettings& server, const ProcessSettings& s, bool library,
                     bool compress, const std::string& sql) {
  // The name is what --client matches and what the report shows.
  Program p{library ? "kxsql-library" : "kxsql-direct", {}, {}, true};
  std::vector<std::string> args = {s.binDir + "/kxsql",
                                   "-h",
                                   server.host + ":" + std::to_string(server.port),
                                   "-D",
                                   kBenchDatabase,
                                   "-u",
                                   server.user};
  // The client-library variant gets no compression option at all; the direct variant always states
  // Compressed=True or False.
  if (library) {
    args.insert(args.end(), {"--variant", "client"});
  } else {
    args.insert(args.end(), {"--custom-info", compress ? "Compressed=True" : "Compressed=False"});
  }
  // The SQL stays the last argument in both commands; only the timed command gets --fetch-only.
  p.check = args;
  p.check.push_back(sql);
  p.timed = args;
  p.timed.insert(p.timed.end(), {"--fetch-only", sql});
  return p;
}

Program cfetchProgram(const ProcessSettings& s, bool compress, const std::string& sql) {
  Program p{"Connector/C", {s.binDir + "/vlt_bench_cfetch"}, {}, false};
  // --compress goes in before check is copied from timed, so both commands carry it; --full and
  // then the SQL follow.
  if (compress) p.timed.push_back("--compress");
  p.check = p.timed;
  p.check.push_back("--full");
  p.timed.push_back(sql);
  p.check.push_back(sql);
  return p;
}

// The check run: every program reads the whole result in full; all digests must agree.
bool checkPrograms(const std::vector<Program>& programs, const std::vector<std::string>& env,
                   std::string& error) {
  // An empty first means nothing has been read yet, so the first program's result becomes the one
  // the others must match.
  std::string first;
  for (const Program& p : programs) {
    TsvDigest tsv;
    std::string line;
    ChildRun run;
    OutputSink sink = [&](const char* d, size_t n) {
      // kxsql output is hashed as it streams; any other program's output is kept, and only its
      // first line is used.
      if (p.isKxsql) return tsv.feed(d, n);
      line.append(d, n);
    };
    if (!runChild(p.check, env, sink, run, error)) return error = p.name + ": " + error, false;
    std::string got = p.isKxsql ? digestText(tsv.digest()) : line.substr(0, line.find('\n'));
    if (!first.empty() && got != first)
      return error = p.name + " read other data (" + got + " against " + first + ")", false;
    first = got;
  }
  return true;
}

// Timed runs in turns; a Connector/C run must still report `expectedRows` rows and
// a kxsql --fetch-only run must print nothing.
bool timePrograms(const std::vector<Program>& programs, const std::vector<std::string>& env,
                  int repeat, uint64_t expectedRows, std::vector<std::vector<Sample>>& samples,
                  std::string& error) {
  auto runOne = [&](size_t i, Sample& sample) {
    const Program& p = programs[i];
    std::string out;
    ChildRun run;
    if (!runChild(
            p.timed, env, [&](const char* d, size_t n) { out.append(d, n); }, run, error))
      return error = p.name + ": " + error, false;
    // rfind at position 0 is a prefix test: with 1000000 expected rows, the output must begin with
    // "1000000 ".
    bool ok = p.isKxsql ? out.empty() : out.rfind(std::to_string(expectedRows) + " ", 0) == 0;
    if (!ok) return error = p.name + " gave unexpected output: " + out.substr(0, 200), false;
    sample = run.sample;
    return true;
  };
  return timeInTurns(programs.size(), repeat, runOne, samples);
}

struct ProcessCase {
  std::string key, name;
  std::string sql;
  uint64_t rows;
  bool compress;
  std::optional<double> goal;
};

}  // namespace

int runProcessCases(const ServerSettings& server, const Options& options,
                    const ProcessSettings& settings, std::vector<Comparison>& rows,
                    std::vector<std::string>& spreads) {
  // The password goes to the children through the environment, because kxsqlProgram puts none on
  // the command line.
  const std::vector<std::string> env = {"KXSQL_PASSWORD=" + server.password};
  std::string n = std::to_string(settings.rows);
  const ProcessCase cases[] = {
      {"proc-select1", "(0) process: SELECT 1", "SELECT 1", 1, false, std::nullopt},
      {"proc-rows", "(2) process: " + n + " rows", selectMixedSql(settings.rows), settings.rows,
       false, 1.1},
      {"proc-rows-z", "(2z) process: " + n + " rows", selectMixedSql(settings.rows), settings.rows,
       true, std::nullopt},
  };
  int failures = 0;
  for (const ProcessCase& c : cases) {
    if (!options.wants(c.key)) continue;
    std::vector<Program> programs;
    for (bool library : {false, true}) {
      Program p = kxsqlProgram(server, settings, library, c.compress, c.sql);
      // The client-library variant connects with no client flags: never compressed.
      if (options.runs(p.name) && !(library && c.compress)) programs.push_back(p);
    }
    // Connector/C is appended after both kxsql programs, so when it runs it is always the last
    // entry.
    Program reference = cfetchProgram(settings, c.compress, c.sql);
    bool withReference = options.runs(reference.name);
    if (withReference) programs.push_back(reference);
    std::string error;
    std::vector<std::vector<Sample>> samples;
    // The check run happens only when options.check is set; a failure in it or in the timed runs
    // counts the case as failed, and its results are not added.
    if ((options.check && !checkPrograms(programs, env, error)) ||
        !timePrograms(programs, env, settings.repeat, c.rows, samples, error)) {
      std::cerr << "vlt_bench_driver: " << c.name << ": " << error << '\n';
      ++failures;
      continue;
    }
    std::vector<std::string> names;
    for (const Program& p : programs) names.push_back(p.name);
    // The case's goal is passed along with kxsql-direct as the program it is judged on.
    addCaseResults(c.name, names, samples, withReference, "kxsql-direct", c.goal, rows, spreads);
  }
  return failures;
}

}  // namespace vlt::bench

// vlt_bench_driver: the Kestrix driver against MariaDB Connector/C on the private server,
// on the wire benchmark's tables. In-process: through dbx (libkestrix.so, each value read
// as text) and through the driver's back-end sessions, each in the direct and the
// client-library variant, against Connector/C reading every value. As whole processes:
// kxsql --fetch-only against vlt_bench_cfetch. Prints one table with the ratios to
// Connector/C and the spread of the runs; exit status 1 on any failure (a failed
// statement or program, or clients reading different data), 0 otherwise, also when a
// goal is missed (the table says so).
// Cases for --only: select1, rows, rows-z (compressed), proc-select1, proc-rows,
// proc-rows-z. Clients for --client: dbx-direct, dbx-library, backend-direct,
// backend-library, kxsql-direct, kxsql-library, Connector/C.
#include <functional>
#include <iostream>

#include "benchclient.h"
#include "benchdata.h"
#include "benchharness.h"
#include "driverclients.h"
#include "library.h"
#include "processcases.h"

namespace vlt::bench {
namespace {

struct Sizes {
  int roundTrips = 10000;
  uint64_t rows = 1000000;
  int repeat = 7;
};

// One in-process case; the library variant never runs compressed (it connects with no
// client flags).
struct Case {
  std::string key, name;
  bool compress = false;
  std::optional<double> wallGoal, cpuGoal;  // for dbx-direct
  std::function<bool(BenchClient&, Touch, Digest&)> run;
};

// The report's name of a client, as --client takes it.
std::string clientKey(const BenchClient& c) {
  std::string name = c.name();
  for (char& ch : name)
    if (ch == ' ') ch = '-';
  return name;
}

// Connected clients for one case, ours first and Connector/C last (when selected).
bool openClients(const ServerSettings& server, const Options& options, bool compress,
                 std::vector<std::unique_ptr<BenchClient>>& clients, std::string& error) {
  std::vector<std::unique_ptr<BenchClient>> all;
  all.push_back(makeDbxClient(DriverVariant::Direct));
  all.push_back(makeBackendClient(DriverVariant::Direct));
  if (!compress) {
    all.push_back(makeDbxClient(DriverVariant::ClientLibrary));
    all.push_back(makeBackendClient(DriverVariant::ClientLibrary));
  }
  all.push_back(makeConnectorCClient());
  for (auto& c : all) {
    if (!options.runs(clientKey(*c))) continue;
    if (!connectToBenchDatabase(*c, server, compress, error)) return false;
    clients.push_back(std::move(c));
  }
  return true;
}

// The untimed full read by each client; all digests must agree.
bool checkCase(const Case& c, std::vector<std::unique_ptr<BenchClient>>& clients,
               std::string& error) {
  std::optional<Digest> first;
  for (auto& client : clients) {
    Digest d;
    if (!c.run(*client, Touch::Full, d))
      return error = client->name() + ": " + client->error(), false;
    if (first && !(*first == d))
      return error = client->name() + " read other data (rows " + std::to_string(d.rows) +
                     ", bytes " + std::to_string(d.bytes) + "; " + clients.front()->name() +
                     " read rows " + std::to_string(first->rows) + ", bytes " +
                     std::to_string(first->bytes) + ")",
             false;
    first = d;
  }
  return true;
}

std::vector<Case> makeCases(const Sizes& sizes) {
  std::string selectRows = selectMixedSql(sizes.rows);
  int trips = sizes.roundTrips;
  auto roundTrips = [trips](BenchClient& c, Touch t, Digest& d) {
    for (int i = 0; i < trips; ++i)
      if (!c.storeAndTouch("SELECT 1", t, d)) return false;
    return true;
  };
  auto store = [selectRows](BenchClient& c, Touch t, Digest& d) {
    return c.storeAndTouch(selectRows, t, d);
  };
  std::string n = std::to_string(sizes.rows);
  return {{"select1", "(1) " + std::to_string(trips) + " x SELECT 1", false, 1.1, 1.1, roundTrips},
          {"rows", "(2) " + n + " rows", false, std::nullopt, 1.05, store},
          {"rows-z", "(2z) " + n + " rows", true, std::nullopt, std::nullopt, store}};
}

// Measures the in-process cases; returns the number of failed cases.
int runInProcess(const ServerSettings& server, const Options& options, const Sizes& sizes,
                 std::vector<Comparison>& rows, std::vector<std::string>& spreads) {
  int failures = 0;
  for (const Case& c : makeCases(sizes)) {
    if (!options.wants(c.key)) continue;
    std::vector<std::unique_ptr<BenchClient>> clients;
    std::vector<std::vector<Sample>> samples;
    std::string error;
    auto runOne = [&](size_t i, Sample& s) {
      Digest d;
      Stopwatch watch;
      if (!c.run(*clients[i], Touch::Ends, d)) return error = clients[i]->error(), false;
      s = watch.elapsed();
      return true;
    };
    if (!openClients(server, options, c.compress, clients, error) ||
        (options.check && !checkCase(c, clients, error)) ||
        !timeInTurns(clients.size(), sizes.repeat, runOne, samples)) {
      std::cerr << "vlt_bench_driver: " << c.name << ": " << error << '\n';
      ++failures;
      continue;
    }
    bool withReference = !clients.empty() && clients.back()->name() == "Connector/C";
    std::vector<std::string> names;
    for (const auto& client : clients) names.push_back(clientKey(*client));
    addCaseResults(c.name, names, samples, withReference, "dbx-direct", c.wallGoal, c.cpuGoal, rows,
                   spreads);
  }
  return failures;
}

void printHeader(const ServerSettings& server, const Sizes& sizes) {
  auto reference = makeConnectorCClient();
  std::string version;
  if (reference->connect(server, "", false)) reference->singleValue("SELECT VERSION()", version);
  std::cout << "Driver benchmark: the Kestrix driver (ours) against MariaDB Connector/C "
            << reference->version() << "\nserver " << version << " at " << server.host << ':'
            << server.port << ", database " << kBenchDatabase
            << "\nours: dbx-* through dbx::Connection + libkestrix.so, every value read as text"
            << " (Query::text, isNull);\n      backend-* the driver's back-end sessions"
            << " (TMysqlResult value/length); kxsql-* whole\n      processes (kxsql --fetch-only)"
            << " against vlt_bench_cfetch, a Connector/C process reading\n      every value."
            << " *-direct: our wire client, uncompressed unless (2z); *-library: the\n"
            << "      client-library variant over libmariadb.so.3 (never compressed).\n"
            << "Each figure is the best (least) of " << sizes.repeat
            << " timed runs, the clients taking turns, after one\nuntimed run in which all"
            << " read every byte and must agree. Wall: steady_clock.\nCPU: user + system time"
            << " of this process (getrusage), or of the child process (wait4),\nwithout the"
            << " server's work.\nAt the start: " << machineLoad() << ".\n\n";
}

int runAll(const Options& options) {
  std::string error;
  auto server = serverFromEnvironment(error);
  if (!server) return std::cerr << "vlt_bench_driver: " << error << '\n', 1;
  static const char* const kClients[] = {"dbx-direct",      "dbx-library",  "backend-direct",
                                         "backend-library", "kxsql-direct", "kxsql-library",
                                         "Connector/C"};
  bool known = options.client.empty();
  for (const char* c : kClients) known = known || options.runs(c);
  // run_all.sh hands --client to every program: a name of another program's is no error.
  if (!known) return std::cout << "vlt_bench_driver: no client " << options.client << " here\n", 0;
  Sizes sizes;
  if (options.quick) sizes = {2000, 100000, 3};
  if (options.repeat) sizes.repeat = options.repeat;
  {
    auto admin = makeConnectorCClient();
    if (!admin->connect(*server, "", false) || !prepareMixedTable(*admin, sizes.rows, error))
      return std::cerr << "vlt_bench_driver: set-up: " << admin->error() << ' ' << error << '\n', 1;
  }
  printHeader(*server, sizes);
  std::vector<Comparison> rows;
  std::vector<std::string> spreads;
  int failures = runInProcess(*server, options, sizes, rows, spreads);
  failures += runProcessCases(*server, options, {dbx::programDirectory(), sizes.rows, sizes.repeat},
                              rows, spreads);
  int missed = printComparisons(std::cout, "ours", "Conn/C", rows);
  std::cout << "\nSpread of the timed runs, ms:\n";
  for (const std::string& s : spreads) std::cout << "  " << s << '\n';
  printSummary(std::cout, missed, failures);
  return failures ? 1 : 0;
}

}  // namespace
}  // namespace vlt::bench

int main(int argc, char** argv) {
  std::string error;
  auto options = vlt::bench::parseOptions(argc, argv, error);
  if (!options) return std::cerr << "vlt_bench_driver: " << error << '\n', 2;
  return vlt::bench::runAll(*options);
}

// vlt_bench_wire: our wire-protocol client against MariaDB Connector/C on the private
// server, in one run: round trips, a large stored result, a large blob, each with and
// without compression where it matters. Prints one table; exit status 1 on any failure
// (a failed statement, or the two clients reading different data), 0 otherwise, also
// when a goal is missed (the table says so).
// Cases for --only: select1, rows, blob-insert, blob-read, each of the last three also
// with -z (compressed protocol), e.g. rows-z.
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>

#include "benchclient.h"
#include "benchdata.h"
#include "benchharness.h"

namespace vlt::bench {
namespace {

// One measured case. `run` is the timed work; `before` runs untimed before each run.
struct Case {
  std::string key;   // for --only
  std::string name;  // for the table
  bool compress = false;
  std::optional<double> wallGoal, cpuGoal;
  std::function<bool(BenchClient&, Touch, Digest&)> run;
  std::function<bool(BenchClient&)> before;
  std::optional<Digest> expected;  // what a full read must give, when known in advance
};

struct Sizes {
  int roundTrips = 10000;
  uint64_t rows = 1000000;
  size_t blobBytes = 10 * 1024 * 1024;
  int repeat = 7;
};

// The two clients under test, one session each per compression setting.
class Sessions {
 public:
  Sessions(const ServerSettings& server, const Options& options)
      : server_(server), options_(options) {}

  // Connected sessions for `compress`, ours first; the ones --client leaves out are null.
  bool get(bool compress, std::vector<BenchClient*>& clients, std::string& error);

 private:
  bool open(std::unique_ptr<BenchClient>& slot, std::unique_ptr<BenchClient> fresh, bool compress,
            std::string& error);

  ServerSettings server_;
  Options options_;
  std::map<bool, std::pair<std::unique_ptr<BenchClient>, std::unique_ptr<BenchClient>>> open_;
};

bool Sessions::open(std::unique_ptr<BenchClient>& slot, std::unique_ptr<BenchClient> fresh,
                    bool compress, std::string& error) {
  if (slot || !options_.runs(fresh->name())) return true;
  if (!connectToBenchDatabase(*fresh, server_, compress, error)) return false;
  slot = std::move(fresh);
  return true;
}

bool Sessions::get(bool compress, std::vector<BenchClient*>& clients, std::string& error) {
  auto& [ours, reference] = open_[compress];
  if (!open(ours, makeKestrixClient(), compress, error) ||
      !open(reference, makeConnectorCClient(), compress, error))
    return false;
  clients = {ours.get(), reference.get()};
  return true;
}

// The untimed full read by each client; their digests (and the expected one) must agree.
bool checkCase(const Case& c, const std::vector<BenchClient*>& clients, std::string& error) {
  std::optional<Digest> first = c.expected;
  for (BenchClient* client : clients) {
    if (!client) continue;
    Digest d;
    if ((c.before && !c.before(*client)) || !c.run(*client, Touch::Full, d)) {
      error = client->name() + ": " + client->error();
      return false;
    }
    if (first && !(*first == d)) {
      error = client->name() + " read other data (rows " + std::to_string(d.rows) + ", values " +
              std::to_string(d.values) + ", NULLs " + std::to_string(d.nulls) + ", bytes " +
              std::to_string(d.bytes) + "; expected rows " + std::to_string(first->rows) +
              ", values " + std::to_string(first->values) + ", NULLs " +
              std::to_string(first->nulls) + ", bytes " + std::to_string(first->bytes) + ")";
      return false;
    }
    first = d;
  }
  return true;
}

// Runs the timed repeats, the clients taking turns.
bool timeCase(const Case& c, const std::vector<BenchClient*>& clients, int repeat, Comparison& row,
              std::string& error) {
  auto runOne = [&](size_t i, Sample& sample) {
    BenchClient* client = clients[i];
    if (!client) return true;  // left out by --client: its row shows no figure
    Digest d;
    if (c.before && !c.before(*client)) return error = client->error(), false;
    Stopwatch watch;
    if (!c.run(*client, Touch::Ends, d)) return error = client->error(), false;
    sample = watch.elapsed();
    return true;
  };
  std::vector<std::vector<Sample>> samples;
  if (!timeInTurns(clients.size(), repeat, runOne, samples)) return false;
  row.ours = best(samples[0]);
  row.reference = best(samples[1]);
  row.measuredOurs = clients[0] != nullptr;
  row.measuredReference = clients[1] != nullptr;
  return true;
}

// The cases borrow `blob` (10 MB of statement), which must outlive them.
std::vector<Case> makeCases(const Sizes& sizes, const BlobStatements& blob,
                            const Digest& blobDigest) {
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
  // The untimed check run also reads the blob back, through the client that stored it.
  auto insert = [&blob](BenchClient& c, Touch t, Digest& d) {
    return c.execute(blob.insert) &&
           (t == Touch::Ends || c.storeAndTouch(blob.select, Touch::Full, d));
  };
  auto clear = [&blob](BenchClient& c) { return c.execute(blob.clear); };
  auto read = [&blob](BenchClient& c, Touch t, Digest& d) {
    return c.storeAndTouch(blob.select, t, d);
  };
  std::string rowsName = "(2) store " + std::to_string(sizes.rows) + " rows";
  std::string mb = std::to_string(sizes.blobBytes >> 20) + " MB";
  std::vector<Case> cases;
  cases.reserve(7);  // add() hands out references into the vector
  auto add = [&cases](std::string key, std::string name, bool compress, auto run) -> Case& {
    Case& c = cases.emplace_back();
    c.key = std::move(key);
    c.name = std::move(name);
    c.compress = compress;
    c.run = run;
    return c;
  };
  Case& select1 = add("select1", "(1) " + std::to_string(trips) + " x SELECT 1", false, roundTrips);
  select1.wallGoal = select1.cpuGoal = 1.1;
  for (bool z : {false, true}) {
    std::string key = z ? "-z" : "", suffix = z ? ", compressed" : "";
    Case& rows = add("rows" + key, rowsName + suffix, z, store);
    rows.wallGoal = rows.cpuGoal = 1.0;
  }
  for (bool z : {false, true}) {
    std::string key = z ? "-z" : "", suffix = z ? ", compressed" : "";
    Case& in = add("blob-insert" + key, "(3) insert " + mb + " blob" + suffix, z, insert);
    in.before = clear;
    in.expected = blobDigest;
    add("blob-read" + key, "(3) read back " + mb + " blob" + suffix, z, read).expected = blobDigest;
  }
  return cases;
}

// Makes the server-side data once, through the reference library.
bool prepareData(const ServerSettings& server, const Options& options, const Sizes& sizes,
                 const BlobStatements& blob, std::string& error) {
  auto admin = makeConnectorCClient();
  if (!admin->connect(server, "", false)) return error = "set-up: " + admin->error(), false;
  if ((options.wants("rows") || options.wants("rows-z")) &&
      !prepareMixedTable(*admin, sizes.rows, error))
    return false;
  if (!prepareBlobTable(*admin, error)) return false;
  // Each read-back case starts from the blob in place; insert cases clear it first.
  if (!admin->execute(blob.clear) || !admin->execute(blob.insert))
    return error = "set-up: " + admin->error(), false;
  return true;
}

void printHeader(const ServerSettings& server, const Sizes& sizes) {
  auto reference = makeConnectorCClient();
  std::string version;
  if (reference->connect(server, "", false)) reference->singleValue("SELECT VERSION()", version);
  std::cout << "Wire client benchmark: kestrix (ours) against MariaDB Connector/C "
            << reference->version() << "\nserver " << version << " at " << server.host << ':'
            << server.port << ", database " << kBenchDatabase
            << "\nEach figure is the best (least) of " << sizes.repeat
            << " timed runs, the clients taking turns, after one\nuntimed run in which both"
            << " clients read every byte and must agree.\nWall: steady_clock. Client CPU: user"
            << " + system time of this process (getrusage),\nwithout the server's work.\n"
            << "At the start: " << machineLoad() << ".\n\n";
}

// Measures every case the options select; returns the number of failed cases.
int runCases(const ServerSettings& server, const Options& options, const Sizes& sizes,
             const BlobStatements& blob, const Digest& blobDigest) {
  Sessions sessions(server, options);
  std::vector<Comparison> rows;
  int failures = 0;
  std::string error;
  for (const Case& c : makeCases(sizes, blob, blobDigest)) {
    if (!options.wants(c.key)) continue;
    std::vector<BenchClient*> clients;
    Comparison row{c.name, {}, {}, c.wallGoal, c.cpuGoal, true, true};
    if (!sessions.get(c.compress, clients, error) ||
        (options.check && !checkCase(c, clients, error)) ||
        !timeCase(c, clients, sizes.repeat, row, error)) {
      std::cerr << "vlt_bench_wire: " << c.name << ": " << error << '\n';
      ++failures;
      continue;
    }
    rows.push_back(row);
  }
  int missed = printComparisons(std::cout, "kestrix", "Conn/C", rows);
  printSummary(std::cout, missed, failures);
  return failures;
}

int runAll(const Options& options) {
  std::string error;
  auto server = serverFromEnvironment(error);
  if (!server) return std::cerr << "vlt_bench_wire: " << error << '\n', 1;
  if (!options.client.empty() && !options.runs("kestrix") && !options.runs("Connector/C"))
    return std::cerr << "vlt_bench_wire: --client is kestrix or Connector/C\n", 2;
  Sizes sizes;
  if (options.quick) sizes = {2000, 100000, 10 * 1024 * 1024, 3};
  if (options.repeat) sizes.repeat = options.repeat;
  std::string bytes = makeBlob(sizes.blobBytes);
  BlobStatements blob = blobStatements(bytes, uint64_t(getpid()));
  Digest blobDigest;
  blobDigest.rows = 1;
  touchValue(blobDigest, bytes.data(), bytes.size(), Touch::Full);
  if (!prepareData(*server, options, sizes, blob, error))
    return std::cerr << "vlt_bench_wire: " << error << '\n', 1;
  printHeader(*server, sizes);
  int failures = runCases(*server, options, sizes, blob, blobDigest);
  auto admin = makeConnectorCClient();
  if (admin->connect(*server, kBenchDatabase, false)) admin->execute(blob.clear);
  return failures ? 1 : 0;
}

}  // namespace
}  // namespace vlt::bench

int main(int argc, char** argv) {
  std::string error;
  auto options = vlt::bench::parseOptions(argc, argv, error);
  if (!options) return std::cerr << "vlt_bench_wire: " << error << '\n', 2;
  return vlt::bench::runAll(*options);
}

// vlt_bench_cfetch: the Connector/C counterpart of `kxsql --fetch-only`, run as a process
// by the driver benchmark: connects (VLT_MYSQL_HOST/PORT/USER/PASSWORD, database
// vlt_bench), runs each statement given, stores its result, reads every value and prints
// the digest "rows values nulls bytes hash" of all results on one line.
//   vlt_bench_cfetch [--compress] [--full] SQL...
// --full hashes every byte (the check run); otherwise the ends of each value, as the
// in-process cases do. Exit status 1 on any failure.
#include <mysql.h>

#include <cstdio>
#include <string_view>

#include "benchclient.h"
#include "benchdata.h"

int main(int argc, char** argv) {
  using namespace vlt::bench;
  bool compress = false;
  Touch touch = Touch::Ends;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    std::string_view arg = argv[first];
    if (arg == "--compress") {
      compress = true;
    } else if (arg == "--full") {
      touch = Touch::Full;
    } else {
      return std::fprintf(stderr, "vlt_bench_cfetch: unknown option %s\n", argv[first]), 2;
    }
  }
  std::string error;
  auto server = serverFromEnvironment(error);
  if (!server) return std::fprintf(stderr, "vlt_bench_cfetch: %s\n", error.c_str()), 1;
  auto client = makeConnectorCClient();
  if (!client->connect(*server, kBenchDatabase, compress))
    return std::fprintf(stderr, "vlt_bench_cfetch: %s\n", client->error().c_str()), 1;
  Digest d;
  for (int i = first; i < argc; ++i)
    if (!client->storeAndTouch(argv[i], touch, d))
      return std::fprintf(stderr, "vlt_bench_cfetch: %s\n", client->error().c_str()), 1;
  std::printf("%llu %llu %llu %llu %llu\n", (unsigned long long)d.rows,
              (unsigned long long)d.values, (unsigned long long)d.nulls,
              (unsigned long long)d.bytes, (unsigned long long)d.hash);
  return 0;
}

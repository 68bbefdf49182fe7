// kxsql as a whole program against the private MariaDB, for the end-to-end tests:
// whether it can run here, the options that reach the server, and one run.
// Call from the test's thread.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library.h"
#include "program.h"
#include "testenv.h"

namespace kxsql::test {

// Why kxsql cannot run against the server here; "" when it can.
inline std::string unavailable() {
  struct stat st {};
  if (stat((dbx::programDirectory() + "/libkestrix.so").c_str(), &st) != 0)
    return "libkestrix.so is not built";
  if (!vlt::test::mysqlServer().available()) return "no private MariaDB";
  return "";
}

// Host, database and user of the private MariaDB (the password goes through the
// environment).
inline std::vector<std::string> serverOptions() {
  const auto& s = vlt::test::mysqlServer();
  return {"-h", s.host + ":" + std::to_string(s.port), "-D", s.database, "-u", s.user};
}

// Runs kxsql with args, `input` on standard input and the server's password in
// KXSQL_PASSWORD; `dir` holds the run's input, output and error files.
inline vlt::test::ProgramRun run(std::vector<std::string> args, const std::string& input,
                                 const std::filesystem::path& dir) {
  args.insert(args.begin(), dbx::programDirectory() + "/kxsql");
  return vlt::test::runProgram(args, input, {"KXSQL_PASSWORD=" + vlt::test::mysqlServer().password},
                               dir);
}

}  // namespace kxsql::test

// vlt_bench_admin: how long the Process Log takes to open (made, shown and painted, its
// first page of instances read) against a repository of 100,000 instances (--quick:
// 10,000), beside reading the whole instance table into the cached dataset, which is
// what a window reading everything would pay. Goal: the window opens in under a second
// (best run, wall time).
#include <mysql.h>
#include <stdlib.h>

#include <QApplication>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "benchharness.h"
#include "common/messages.h"
#include "data/admindm.h"
#include "logs/processlog.h"
#include "procs.h"

namespace {

using namespace vlt::bench;
// Name of the scratch database, which is dropped and recreated on every run, and also of the
// connection profile written for it; main drops it again at the end.
constexpr const char* kDb = "bench_admin";

// Thrown by the set-up steps and caught in main, which reports the text and exits with status 1.
struct Failure {
  std::string what;
};

class Setup {
 public:
  // Connects without a default database, so createRepository must issue its own use statement; a
  // failed connect throws with the client library's error text.
  explicit Setup(const ServerSettings& s) : mysql_(mysql_init(nullptr)) {
    if (!mysql_real_connect(mysql_, s.host.c_str(), s.user.c_str(), s.password.c_str(), nullptr,
                            s.port, nullptr, 0))
      throw Failure{mysql_error(mysql_)};
  }
  ~Setup() { mysql_close(mysql_); }
  // Runs one statement and reads no result, so it is only given statements that return none; a
  // failure throws with the statement and the server's message.
  void exec(const std::string& sql) {
    if (mysql_query(mysql_, sql.c_str()) != 0) throw Failure{sql + ": " + mysql_error(mysql_)};
  }

 private:
  MYSQL* mysql_;
};

// Splits a script into statements at empty lines, each line keeping its newline: "a\nb\n\nc" gives
// "a\nb\n" and "c\n". A run of empty lines adds nothing, and an unreadable file gives an empty
// list.
std::vector<std::string> scriptStatements(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

void createRepository(const ServerSettings& s, int instances, const std::string& configDir) {
  Setup db(s);
  db.exec(std::string("drop database if exists ") + kDb);
  db.exec(std::string("create database ") + kDb + " character set utf8mb4");
  db.exec(std::string("use ") + kDb);
  // The insert below cross-joins five digit tables into I = 1..100000, keeps I <= instances/10,
  // and joins ten more digits for the process names: 100,000 instances give Process0..Process9
  // with instances 1..10000 each, and --quick gives 1..1000 each.
  for (const auto& st : scriptStatements(VLT_SOURCE_DIR "/scripts/vlt_mysql.sql")) db.exec(st);
  // Ten processes, numbers 1..n/10 each, parameters of a realistic length.
  db.exec(
      "insert into WF_INSTANCE (PROCESS, INSTANCE, PARMETC, STATUS, STATUS_DTTM) "
      "select concat('Process', P.D), N.I, concat('claim ', N.I, ' for Ann Lee, train to "
      "Lisbon and back '), 'CMP', now() from "
      "(select A.D + 10 * B.D + 100 * C.D + 1000 * E.D + 10000 * F.D + 1 as I from "
      "(select 0 D union all select 1 union all select 2 union all select 3 union all select 4 "
      "union all select 5 union all select 6 union all select 7 union all select 8 union all "
      "select 9) A, (select 0 D union all select 1 union all select 2 union all select 3 union "
      "all select 4 union all select 5 union all select 6 union all select 7 union all select "
      "8 union all select 9) B, (select 0 D union all select 1 union all select 2 union all "
      "select 3 union all select 4 union all select 5 union all select 6 union all select 7 "
      "union all select 8 union all select 9) C, (select 0 D union all select 1 union all "
      "select 2 union all select 3 union all select 4 union all select 5 union all select 6 "
      "union all select 7 union all select 8 union all select 9) E, (select 0 D union all "
      "select 1 union all select 2 union all select 3 union all select 4 union all select 5 "
      "union all select 6 union all select 7 union all select 8 union all select 9) F) N, "
      "(select 0 D union all select 1 union all select 2 union all select 3 union all select 4 "
      "union all select 5 union all select 6 union all select 7 union all select 8 union all "
      "select 9) P where N.I <= " +
      std::to_string(instances / 10));
  // The profile is written into the temporary directory, and the variable stays set so that
  // readProfile in main, running in the same process, finds it.
  setenv("VLT_CONFIG_DIR", configDir.c_str(), 1);
  const std::string host = s.host + ":" + std::to_string(s.port);
  if (!vlt::writeProfile(kDb, {"MySQL", host, kDb, s.user, s.password}).ok())
    throw Failure{"cannot write the profile in " + configDir};
}

}  // namespace

int main(int argc, char** argv) {
  // A platform the caller chose is kept; otherwise the window is drawn offscreen, so no display is
  // needed.
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string error;
  const auto options = parseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "vlt_bench_admin: " << error << "\n";
    return 2;
  }
  const auto server = serverFromEnvironment(error);
  if (!server) {
    std::cerr << "vlt_bench_admin: " << error << "\n";
    return 2;
  }
  // Exits with 2 come only from bad options or environment; set-up and connection failures exit
  // with 1.
  const int instances = options->quick ? 10000 : 100000;
  // A positive --repeat wins; otherwise 3 turns with --quick and 7 without.
  const int repeat = options->repeat > 0 ? options->repeat : (options->quick ? 3 : 7);
  const std::string configDir =
      (std::filesystem::temp_directory_path() / "vlt_bench_admin").string();
  std::filesystem::create_directories(configDir);
  // Must exist before any widget is made, and before the window is created in the timed loop.
  QApplication app(argc, argv);
  try {
    createRepository(*server, instances, configDir);
  } catch (const Failure& f) {
    std::cerr << "vlt_bench_admin: set-up failed: " << f.what << "\n";
    return 1;
  }
  vlt::admin::BoxMessenger messenger;
  vlt::admin::TdmAdmin dm(messenger);
  // Opens the data module's connection from the profile createRepository just wrote.
  if (const vlt::Status s = vlt::openConnection(dm.VLT, vlt::readProfile(kDb)); !s.ok()) {
    std::cerr << "vlt_bench_admin: " << s.message() << "\n";
    return 1;
  }
  // Index 0 holds the window's samples and index 1 the whole-table reads, matching the client
  // numbers passed to the lambda and the names printed later.
  std::vector<std::vector<Sample>> samples(2);
  int rowsShown = 0, rowsWhole = 0;
  const bool ran = timeInTurns(
      2, repeat,
      [&](size_t client, Sample& sample) {
        if (client == 0) {
          Stopwatch watch;
          // The window is built inside the stopwatch, so its construction and its first read of
          // instances are part of the time; it is destroyed at the end of this block, after the
          // sample is taken.
          vlt::admin::TfrmProcessLog window(dm, messenger);
          window.show();
          // Lets the show events run, and repaint then paints at once, so the sample covers a
          // painted window.
          QApplication::processEvents();
          window.repaint();
          sample = watch.elapsed();
          // Only the last turn's count remains for the report.
          rowsShown = window.instances().rowCount();
        } else {
          Stopwatch watch;
          dm.cdsWF_INSTANCE.open();
          sample = watch.elapsed();
          rowsWhole = dm.cdsWF_INSTANCE.rowCount();
          // Closing after each read means every turn opens the dataset from a closed state.
          dm.cdsWF_INSTANCE.close();
        }
        return true;
      },
      samples);
  if (!ran) return 1;
  std::cout << machineLoad() << "\n"
            << instances << " instances; the window read " << rowsShown << " rows, the whole read "
            << rowsWhole << "\n";
  const char* names[] = {"Process Log opens (first page)", "whole WF_INSTANCE read"};
  int missed = 0;
  for (int i = 0; i < 2; ++i) {
    const Sample b = best(samples[i]);
    std::cout << names[i] << ": best wall " << b.wallMs << " ms, CPU " << b.cpuMs << " ms; "
              << spreadText(samples[i]) << "\n";
  }
  const Sample window = best(samples[0]);
  // Only the window's best wall time is judged against one second; the whole-table read is printed
  // for comparison only.
  const bool met = window.wallMs < 1000.0;
  if (!met) ++missed;
  std::cout << "goal: the Process Log opens in under 1000 ms: " << (met ? "met" : "MISSED") << "\n";
  // A fresh temporary connection drops the scratch database once timing is over.
  Setup(*server).exec(std::string("drop database if exists ") + kDb);
  printSummary(std::cout, missed, 0);
  return missed == 0 ? 0 : 1;
}

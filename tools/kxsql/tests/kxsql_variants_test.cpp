// kxsql in the three driver variants: one query corpus gives the same output through
// the direct variant and the client library against the private MariaDB, and through
// the embedded server against a data directory of its own holding the same data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "library.h"
#include "testenv.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs argv (no shell) with input on standard input and extra variables in its
// environment; output and errors are collected in dir.
Outcome spawn(const std::vector<std::string>& argv, const std::string& input,
              const std::vector<std::string>& extraEnv, const fs::path& dir) {
  std::ofstream(dir / "in", std::ios::binary) << input;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, (dir / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> args = argv, env = extraEnv;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  std::vector<char*> cargv, cenv;
  for (auto& a : args) cargv.push_back(a.data());
  for (auto& e : env) cenv.push_back(e.data());
  cargv.push_back(nullptr);
  cenv.push_back(nullptr);
  Outcome r;
  pid_t pid = 0;
  if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(dir / "out");
  r.err = slurp(dir / "err");
  return r;
}

const char* const kCorpus =
    "DROP TABLE IF EXISTS kxsql_variants;\n"
    "CREATE TABLE kxsql_variants (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40),\n"
    "  price DECIMAL(10,3), made DATETIME, day DATE, note TEXT, ratio DOUBLE, big BIGINT);\n"
    "INSERT INTO kxsql_variants (name, price, made, day, note, ratio, big) VALUES\n"
    "  ('alpha', 1.5, '2024-02-29 13:14:15', '2024-02-29', 'tab\\there', 0.25, -1),\n"
    "  (NULL, NULL, NULL, NULL, NULL, NULL, NULL),\n"
    "  ('back\\\\slash', -0.001, '1999-12-31 23:59:59', '1999-12-31', 'line\\nbreak', -1.5e10,\n"
    "   9007199254740993);\n"
    "SELECT * FROM kxsql_variants ORDER BY id;\n"
    "SELECT COUNT(*) AS n, SUM(price) AS total, MIN(made) AS first, MAX(name) AS last\n"
    "  FROM kxsql_variants;\n"
    "UPDATE kxsql_variants SET price = price * 2 WHERE price IS NOT NULL;\n"
    "SELECT id, price FROM kxsql_variants WHERE id > 100;\n"
    "SELECT id, price, LENGTH(note) AS len FROM kxsql_variants ORDER BY price DESC;\n"
    "SELECT DATABASE() AS db, 'x' AS a, NULL AS b, 1.5 AS c;\n"
    "SHOW COLUMNS FROM kxsql_variants;\n"
    "DELETE FROM kxsql_variants WHERE name IS NULL;\n"
    "DROP TABLE kxsql_variants;\n";

class KxsqlVariantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat st {};
    if (stat((dbx::programDirectory() + "/libkestrix.so").c_str(), &st) != 0)
      GTEST_SKIP() << "libkestrix.so is not built";
    if (!vlt::test::mysqlServer().available()) GTEST_SKIP() << "no private MariaDB";
    dir = fs::path(KXSQL_SCRATCH) / ("variants-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
  // kxsql with args, the corpus (or input) on standard input.
  Outcome kxsql(std::vector<std::string> args, const std::string& input = kCorpus) {
    args.insert(args.begin(), dbx::programDirectory() + "/kxsql");
    return spawn(args, input, {"KXSQL_PASSWORD=" + vlt::test::mysqlServer().password}, dir);
  }
  std::vector<std::string> serverOptions() const {
    const auto& s = vlt::test::mysqlServer();
    return {"-h", s.host + ":" + std::to_string(s.port), "-D", s.database, "-u", s.user};
  }
  fs::path dir;
};

TEST_F(KxsqlVariantsTest, SameCorpusSameOutputInAllThreeVariants) {
  const std::string database = vlt::test::mysqlServer().database;
  Outcome direct = kxsql(serverOptions());
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_NE(direct.out.find("3 rows affected\nid\tname\tprice"), std::string::npos) << direct.out;

  auto client = serverOptions();
  client.insert(client.end(), {"--variant", "client"});
  Outcome viaLibrary = kxsql(client);
  EXPECT_EQ(viaLibrary.status, 0) << viaLibrary.err;
  EXPECT_EQ(viaLibrary.out, direct.out);

  // The embedded server gets a fresh data directory with a database of the same name.
  const fs::path data = dir / "data";
  Outcome install = spawn({KXSQL_INSTALL_DB, "--no-defaults", "--datadir=" + data.string(),
                           "--skip-test-db", "--innodb-log-file-size=4M"},
                          "", {}, dir);
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::vector<std::string> embedded = {"--variant", "embedded", "--datadir", data.string()};
  auto create = embedded;
  create.insert(create.end(), {"-D", "mysql", "CREATE DATABASE " + database});
  Outcome created = kxsql(create, "");
  ASSERT_EQ(created.status, 0) << created.err;
  auto corpus = embedded;
  corpus.insert(corpus.end(), {"-D", database});
  Outcome inProcess = kxsql(corpus);
  EXPECT_EQ(inProcess.status, 0) << inProcess.err;
  EXPECT_EQ(inProcess.out, direct.out);
}

TEST_F(KxsqlVariantsTest, DataDirectoryNeedsTheEmbeddedVariant) {
  Outcome r = kxsql({"--datadir", "/tmp", "select 1"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--datadir needs --variant embedded"), std::string::npos) << r.err;
}

}  // namespace

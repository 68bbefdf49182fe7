// kxsql in the three driver variants: one query corpus gives the same output through
// the direct variant and the client library against the private MariaDB, and through
// the embedded server against a data directory of its own holding the same data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "kxsql_run.h"

namespace {

namespace fs = std::filesystem;

using Outcome = vlt::test::ProgramRun;

// Its table is kxsql_variants; each run renames it (see corpusText()).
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
    if (const std::string why = kxsql::test::unavailable(); !why.empty()) GTEST_SKIP() << why;
    dir = fs::path(KXSQL_SCRATCH) / ("variants-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
  // The corpus with a table name of this process's own, so that runs from other build
  // trees against the same server do not share the table.
  std::string corpusText() const {
    const std::string from = "kxsql_variants";
    const std::string to = from + "_" + std::to_string(getpid());
    std::string text = kCorpus;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
      at += to.size();
    }
    return text;
  }
  // kxsql with args, the corpus (or input) on standard input.
  Outcome kxsql(std::vector<std::string> args) {
    return kxsql::test::run(std::move(args), corpusText(), dir);
  }
  Outcome kxsql(std::vector<std::string> args, const std::string& input) {
    return kxsql::test::run(std::move(args), input, dir);
  }
  fs::path dir;
};

TEST_F(KxsqlVariantsTest, SameCorpusSameOutputInAllThreeVariants) {
  const std::string database = vlt::test::mysqlServer().database;
  Outcome direct = kxsql(kxsql::test::serverOptions());
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_NE(direct.out.find("3 rows affected\nid\tname\tprice"), std::string::npos) << direct.out;

  auto client = kxsql::test::serverOptions();
  client.insert(client.end(), {"--variant", "client"});
  Outcome viaLibrary = kxsql(client);
  EXPECT_EQ(viaLibrary.status, 0) << viaLibrary.err;
  EXPECT_EQ(viaLibrary.out, direct.out);

  // The embedded server gets a fresh data directory with a database of the same name,
  // and a tmpdir of its own: a starting MariaDB deletes every "#sql*" file in its
  // tmpdir, which would break other servers' temporary tables in a shared /tmp.
  const fs::path data = dir / "data";
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  Outcome install = vlt::test::runProgram(
      {KXSQL_INSTALL_DB, "--no-defaults", "--datadir=" + data.string(), "--tmpdir=" + tmp.string(),
       "--skip-test-db", "--innodb-log-file-size=4M"},
      "", {}, dir);
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::vector<std::string> embedded = {"--variant",     "embedded",
                                             "--datadir",     data.string(),
                                             "--custom-info", "--tmpdir=" + tmp.string()};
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

// A program that links a MySQL client library exports mysql_* itself; the embedded
// server would call those instead of its own, so the embedded variant refuses to load.
// This binary links Connector/C on purpose, for this one case.
#include <mysql.h>

#include "kxtest.h"
#include "uLibMysql.h"

namespace kestrix::test {
namespace {

TEST(LinkedProgramTest, EmbeddedVariantRefusesToLoad) {
  ASSERT_NE(mysql_get_client_info(), nullptr);  // keeps the client library linked in
  Ref<dbx::ISQLDriver> driver;
  Ref<dbx::ISQLConnection> conn;
  ASSERT_EQ(getSQLDriverKestrixE("", "", driver.out()), 0);
  ASSERT_EQ(driver->getSQLConnection(conn.out()), 0);
  EXPECT_EQ(conn->connect("mysql", "", ""), dbx::DBXERR_DRIVERERROR);
  std::string text = errorOf(conn.get());
  EXPECT_TRUE(
      text.starts_with("Failed to load embedded mysql library. Error: the program "
                       "already exports mysql_server_init"))
      << text;
  EXPECT_EQ(lib::embeddedSessionCount(), 0);
  EXPECT_FALSE(lib::embeddedLibraryLoaded());
}

}  // namespace
}  // namespace kestrix::test

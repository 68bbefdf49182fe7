// The vendor table, row by row, and the vendors it does not know.
#include "vendors.h"

#include <gtest/gtest.h>

namespace vlt {
namespace {

TEST(VendorTable, RowsExactly) {
  struct Case {
    VendorDriver row;
  } cases[] = {
      {{"DB2", "DB2Connection", "DB2", "getSQLDriverDB2", "dbexpdb2.dll", "db2cli.dll", ""}},
      {{"MySQL", "", "Kestrix", "getSQLDriverKestrix", "kestrix.dll", "notused.dll", ""}},
      {{"Oracle", "OracleConnection", "Oracle", "getSQLDriverORACLE", "dbexpora.dll", "oci.dll",
        ""}},
      {{"SQL Server", "MSSQLConnection", "MSSQL", "getSQLDriverMSSQL", "dbexpmss.dll", "oledb",
        "OS Authentication=False"}},
  };
  // The counts must match, and each row found by name must be the table element at the same index,
  // which checks the order and that findVendor points into the table itself.
  ASSERT_EQ(vendorTable().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const VendorDriver& want = cases[i].row;
    const VendorDriver* got = findVendor(want.vendor);
    ASSERT_NE(got, nullptr) << want.vendor;
    EXPECT_EQ(got, &vendorTable()[i]) << "table order";
    EXPECT_EQ(got->connectionName, want.connectionName) << want.vendor;
    EXPECT_EQ(got->driverName, want.driverName) << want.vendor;
    EXPECT_EQ(got->getDriverFunc, want.getDriverFunc) << want.vendor;
    EXPECT_EQ(got->libraryName, want.libraryName) << want.vendor;
    EXPECT_EQ(got->vendorLib, want.vendorLib) << want.vendor;
    EXPECT_EQ(got->extraParameter, want.extraParameter) << want.vendor;
  }
}

TEST(VendorTable, UnknownVendorsAreNotInTheTable) {
  // Matching is exact, so letter case, a trailing blank and an empty name all fail.
  for (const char* vendor : {"mysql", "MYSQL", "MySQL ", "sql server", "Postgres", ""})
    EXPECT_EQ(findVendor(vendor), nullptr) << '"' << vendor << '"';
}

TEST(VendorTable, DefaultsAreTheMySqlRow) {
  const VendorDriver* mysql = findVendor("MySQL");
  ASSERT_NE(mysql, nullptr);
  // The MySQL row's connection name is empty, meaning the connection keeps its own name, so the
  // default name is checked against a literal instead of the row.
  EXPECT_EQ(kDefaultConnectionName, "MySQLConnection");
  EXPECT_EQ(kDefaultDriverName, mysql->driverName);
  EXPECT_EQ(kDefaultGetDriverFunc, mysql->getDriverFunc);
  EXPECT_EQ(kDefaultLibraryName, mysql->libraryName);
  EXPECT_EQ(kDefaultVendorLib, mysql->vendorLib);
}

}  // namespace
}  // namespace vlt

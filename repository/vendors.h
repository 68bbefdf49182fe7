// The vendor table: what a connection component is given for each database vendor named
// in a connection profile or in CONNECTIONS/CORPTYPE. Constant data; any thread.
#pragma once

#include <span>
#include <string_view>

namespace vlt {

struct VendorDriver {
  std::string_view vendor;          // compared exactly, letter case included
  std::string_view connectionName;  // empty: the connection keeps its name
  std::string_view driverName;
  std::string_view getDriverFunc;  // the driver library's entry function
  std::string_view libraryName;
  std::string_view vendorLib;
  std::string_view extraParameter;  // empty: none; else one "Name=Value" line
};

// The defaults every connection starts with: the MySQL row, so that a vendor the table
// does not know behaves like MySQL.
inline constexpr std::string_view kDefaultConnectionName = "MySQLConnection";
inline constexpr std::string_view kDefaultDriverName = "Kestrix";
inline constexpr std::string_view kDefaultGetDriverFunc = "getSQLDriverKestrix";
inline constexpr std::string_view kDefaultLibraryName = "kestrix.dll";
inline constexpr std::string_view kDefaultVendorLib = "notused.dll";

// The rows in table order: "DB2", "MySQL", "Oracle", "SQL Server".
std::span<const VendorDriver> vendorTable();

// The row of vendor, or nullptr for any other text (also "mysql" in lower case).
const VendorDriver* findVendor(std::string_view vendor);

}  // namespace vlt

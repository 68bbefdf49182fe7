/*
 * Holds the four vendor rows as compile-time constants and looks a vendor up by exact name,
 * returning a pointer into this static table that stays valid for the whole program.
 */
#include "vendors.h"

#include <array>

namespace vlt {
namespace {

constexpr std::array<VendorDriver, 4> kVendors{{
    {"DB2", "DB2Connection", "DB2", "getSQLDriverDB2", "dbexpdb2.dll", "db2cli.dll", ""},
    {"MySQL", "", "Kestrix", "getSQLDriverKestrix", "kestrix.dll", "notused.dll", ""},
    {"Oracle", "OracleConnection", "Oracle", "getSQLDriverORACLE", "dbexpora.dll", "oci.dll", ""},
    {"SQL Server", "MSSQLConnection", "MSSQL", "getSQLDriverMSSQL", "dbexpmss.dll", "oledb",
     "OS Authentication=False"},
}};

}  // namespace

std::span<const VendorDriver> vendorTable() { return kVendors; }

const VendorDriver* findVendor(std::string_view vendor) {
  for (const auto& row : kVendors)
    if (row.vendor == vendor) return &row;
  return nullptr;
}

}  // namespace vlt

// Test helpers around the fixture driver library (libdbxfixture.so in bin/).
#pragma once

#include <dlfcn.h>

#include <string>

#include "connection.h"
#include "library.h"

namespace dbx::test {

// The calls the fixture driver received since the last call (empties the journal).
inline std::string fixtureJournal() {
  static void* handle =
      dlopen((programDirectory() + "/libdbxfixture.so").c_str(), RTLD_NOW | RTLD_NODELETE);
  using Fn = const char* (*)();
  auto fn = handle ? reinterpret_cast<Fn>(dlsym(handle, "dbxFixtureJournal")) : nullptr;
  return fn ? fn() : "<no fixture>";
}

// A connection set up for the fixture driver with host, database, user and password.
inline void useFixture(Connection& c, const std::string& user = "alice") {
  c.setDriverName("Fixture");
  c.setGetDriverFunc("getSQLDriverFixture");
  c.setLibraryName("dbxfixture.dll");
  c.setVendorLib("notused.dll");
  c.params() = {"HostName=db1:3307", "DataBase=shop", "User_Name=" + user, "Password=pw"};
}

}  // namespace dbx::test

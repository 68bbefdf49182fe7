// libkestrix.so as the framework loads it: exactly the four entry points are exported
// (none of them, nor anything else, named mysql_*), and they work through dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "sqlintf.h"

namespace {

// Names of the dynamic symbols the library defines, as nm reports them.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // nm prints address, type letter and name separated by spaces, so the text after the last
    // space is the name; --defined-only leaves out undefined symbols.
    size_t last = s.rfind(' ');
    if (last != std::string::npos) names.insert(s.substr(last + 1));
  }
  // A non-zero status from nm fails the test, though whatever names were read are still returned.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

TEST(ExportsTest, ExactlyTheFourEntryPoints) {
  std::set<std::string> names = definedDynamicSymbols(KESTRIX_LIBRARY);
  EXPECT_EQ(names, (std::set<std::string>{"UnloadMysqlLibrary", "getSQLDriverKestrix",
                                          "getSQLDriverKestrixE", "getSQLDriverKestrixL"}));
  for (const auto& n : names) EXPECT_FALSE(n.starts_with("mysql_")) << n;
}

TEST(ExportsTest, EntryPointsWorkThroughDlopen) {
  void* lib = dlopen(KESTRIX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* entry :
       {"getSQLDriverKestrix", "getSQLDriverKestrixE", "getSQLDriverKestrixL"}) {
    auto get = reinterpret_cast<dbx::GetSQLDriverFunc>(dlsym(lib, entry));
    ASSERT_NE(get, nullptr) << entry;
    dbx::ISQLDriver* driver = nullptr;
    // Each factory is expected to give a driver for this library name; a connection is then
    // obtained, and both it and the driver are released, each Release expected to return 0.
    ASSERT_EQ(get("notused.dll", "", &driver), 0) << entry;
    ASSERT_NE(driver, nullptr);
    dbx::ISQLConnection* conn = nullptr;
    EXPECT_EQ(driver->getSQLConnection(&conn), 0);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->Release(), 0u);
    EXPECT_EQ(driver->Release(), 0u);
  }
  auto unload = reinterpret_cast<dbx::UnloadMysqlLibraryFunc>(dlsym(lib, "UnloadMysqlLibrary"));
  ASSERT_NE(unload, nullptr);
  // With no embedded library loaded, UnloadMysqlLibrary reports -1.
  EXPECT_EQ(unload(), -1);
  // No client function is resolvable by name from the loaded library.
  EXPECT_EQ(dlsym(lib, "mysql_query"), nullptr);
  dlclose(lib);
}

}  // namespace

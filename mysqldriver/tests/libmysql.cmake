# Tests of the library back ends (uLibMysql, uLibBackend). The embedded server starts
# once per process, so every embedded case runs in a process of its own (one ctest
# entry per test); each makes its own data directory under the build tree.
foreach(kind pre41 missing stmt)
  add_library(kestrix_fixture_${kind} MODULE fixtures/mysql_fixture.cpp)
  set_target_properties(kestrix_fixture_${kind} PROPERTIES LIBRARY_OUTPUT_DIRECTORY
    ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
endforeach()
target_compile_definitions(kestrix_fixture_missing PRIVATE FIXTURE_WITHOUT_NUM_ROWS)
target_compile_definitions(kestrix_fixture_stmt PRIVATE FIXTURE_WITH_STMT_PREPARE)

find_path(KESTRIX_MARIADB_INCLUDE mysql.h PATH_SUFFIXES mariadb REQUIRED)
find_program(KESTRIX_INSTALL_DB NAMES mariadb-install-db mysql_install_db)

# Neither binary links a MySQL client library: the embedded server must not find
# mysql_* symbols in the program.
add_executable(kestrix_libmysql_test libmysql_test.cpp)
add_executable(kestrix_libmysql_embedded_test libmysql_embedded_test.cpp)
foreach(t kestrix_libmysql_test kestrix_libmysql_embedded_test)
  target_include_directories(${t} SYSTEM PRIVATE ${KESTRIX_MARIADB_INCLUDE})
  target_link_libraries(${t} PRIVATE kestrix_core vlt_testenv GTest::gtest_main ${CMAKE_DL_LIBS})
  target_compile_definitions(${t} PRIVATE
    KESTRIX_FIXTURES="${CMAKE_CURRENT_BINARY_DIR}/fixtures"
    KESTRIX_SCRATCH="${CMAKE_CURRENT_BINARY_DIR}/scratch"
    KESTRIX_INSTALL_DB="${KESTRIX_INSTALL_DB}")
endforeach()
add_dependencies(kestrix_libmysql_test kestrix_fixture_pre41 kestrix_fixture_missing
  kestrix_fixture_stmt)

# Leaks the embedded server leaves behind inside its own library are its business.
set(KESTRIX_LSAN "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan_libmariadbd.supp")
gtest_discover_tests(kestrix_libmysql_test TEST_PREFIX "kestrix.libmysql.")
gtest_discover_tests(kestrix_libmysql_embedded_test TEST_PREFIX "kestrix.libmysql."
  PROPERTIES ENVIRONMENT "${KESTRIX_LSAN}")

# The one test binary that links Connector/C: the embedded variant must refuse to load.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRIX_MARIADB REQUIRED IMPORTED_TARGET libmariadb)
add_executable(kestrix_libmysql_linked_test libmysql_linked_test.cpp)
target_link_libraries(kestrix_libmysql_linked_test PRIVATE kestrix_core vlt_testenv
  GTest::gtest_main PkgConfig::KESTRIX_MARIADB)
gtest_discover_tests(kestrix_libmysql_linked_test TEST_PREFIX "kestrix.libmysql.")

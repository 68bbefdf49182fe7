// The back ends of the embedded (1) and client-library (2) variants: sessions over the
// MySQL C libraries that uLibMysql loads, and their stored results presented as
// dm::TMysqlResult. Made only through makeBackendSession. One thread at a time.
#pragma once

#include <mysql.h>

#include <memory>

#include "uBackend.h"

namespace kestrix {

// A session of variant 1 or 2 (nullptr for another variant).
std::unique_ptr<TBackendSession> makeLibrarySession(TVariant variant);

// A column descriptor of a client library from before 4.1.
struct TPre41MysqlField {
  char* name;
  char* table;
  char* def;
  enum_field_types type;
  unsigned int length;
  unsigned int maxLength;
  unsigned int flags;
  unsigned int decimals;
};

// One column descriptor read in the 4.1 layout (MYSQL_FIELD) or the older one.
dm::TMysqlField readColumnDescriptor(const void* descriptor, bool is41);

}  // namespace kestrix

// How a cursor describes its columns and what its rows hold, for comparing the variants:
// two back ends that read the same result must agree on all of it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kxtest.h"

namespace kestrix::test {

struct Column {
  std::string name;
  uint16_t type = 0, subType = 0;
  uint32_t length = 0;
  int16_t precision = 0, scale = 0;
  bool operator==(const Column&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Column& c) {
  return o << c.name << " type " << c.type << "/" << c.subType << " length " << c.length
           << " precision " << c.precision << " scale " << c.scale;
}

struct Described {
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;  // values as strings, "<NULL>" for NULL
};

// Reads every column description and every row of cur (nullptr gives nothing).
inline Described describe(dbx::ISQLCursor* cur) {
  Described d;
  if (!cur) return d;
  uint16_t n = 0;
  cur->getColumnCount(&n);
  for (uint16_t i = 1; i <= n; ++i) {
    Column col;
    char name[256] = {};
    cur->getColumnName(i, name);
    col.name = name;
    cur->getColumnType(i, &col.type, &col.subType);
    cur->getColumnLength(i, &col.length);
    cur->getColumnPrecision(i, &col.precision);
    cur->getColumnScale(i, &col.scale);
    d.columns.push_back(col);
  }
  while (cur->next() == 0) {
    std::vector<std::string> row;
    for (uint16_t i = 1; i <= n; ++i) {
      uint32_t size = 0;
      bool blank = false;
      cur->getColumnLength(i, &size);
      std::vector<char> buf(size + 64);
      cur->getString(i, buf.data(), &blank);
      row.push_back(blank ? "<NULL>" : std::string(buf.data()));
    }
    d.rows.push_back(row);
  }
  return d;
}

// sql run on c, described.
inline Described describe(dbx::ISQLConnection* c, const std::string& sql) {
  Ref<dbx::ISQLCommand> cmd;
  EXPECT_EQ(c->getSQLCommand(cmd.out()), 0);
  if (!cmd) return {};
  Ref<dbx::ISQLCursor> cur;
  EXPECT_EQ(cmd->executeImmediate(sql.c_str(), cur.out()), 0) << sql << errorOf(cmd.get());
  return describe(cur.get());
}

}  // namespace kestrix::test

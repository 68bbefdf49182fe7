// Bind resolution: the values that bind references stand for in one run, and the
// substitution of a node's binds into its text. Called on the run's thread.
#pragma once
#include <string>

#include "run.h"

namespace vlt::engine {

// How a value enters a text: as it is (File, Script, plain e-mail texts), as an SQL
// literal that fits its place (statements of SQL nodes and queries), or as HTML text
// (the body of an HTML e-mail).
enum class Substitution { Plain, SqlLiteral, Html };

// The argument at position `name`; "" beyond the command line or when `name` is not a
// number. With `instanceRule`, name "3" gives the run's instance number instead.
std::string parameterValue(const Run& run, const std::string& name, bool instanceRule);

// The trimmed node result of `node` in this instance; "?" when it has no edge row.
std::string variableValue(const Run& run, const std::string& node);

// The trimmed first column of the named function's query on the corporate database;
// "" for no row, "?" when no function has that id.
std::string functionValue(const Run& run, const std::string& name);

// The value of a whole bind reference (kind, cut name, lookup).
std::string referenceValue(const Run& run, const std::string& reference, bool instanceRule);

// `text` with every bind of `node` applied in BIND_ID order, followed by CR LF. SQL
// literals are written as the session of `db`, where the text will run, reads them.
std::string resolve(const Run& run, const std::string& node, const std::string& text,
                    Substitution how, Db db = Db::Workflow);

}  // namespace vlt::engine

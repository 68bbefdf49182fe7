// kxsql's parts that need no database: command-line options, splitting the input
// into statements, and the escaping of the tab-separated output. Pure functions.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxsql {

// A metadata listing asked for on the command line (--tables, --columns, --indices).
struct Listing {
  enum Kind { Tables, Columns, Indices } kind = Tables;
  std::string table;  // for Columns and Indices
};

struct Options {
  std::string host = "localhost";  // host or host:port
  std::string database;
  std::string user;
  std::string password;
  bool hostGiven = false, databaseGiven = false, userGiven = false;
  bool passwordGiven = false;
  std::string profile;             // --profile: a section of vlt.ini for what was not given
  std::string script;              // --script: an install script, statements between empty lines
  std::string variant = "direct";  // direct | embedded | client
  std::string customInfo;
  std::string dataDir;  // embedded variant: the server's data directory
  bool fetchOnly = false;
  bool help = false;
  bool version = false;
  std::vector<Listing> listings;        // printed first, in the order given
  std::vector<std::string> statements;  // from the arguments; empty = read stdin
                                        // (unless listings were asked for)
};

// Parses argv[1..]; on a bad option returns nullopt and sets error.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

// The custom info the driver gets: for the embedded variant with a data directory, the
// line "--datadir=DIR" before the lines of --custom-info; else --custom-info as given.
std::string customInfoFor(const Options& o);

// The driver's entry function for a variant name; "" for an unknown variant.
std::string entryFunctionFor(std::string_view variant);

// Statements of an input: when some line ends with ";" (blanks after it allowed), a
// statement runs until such a line and may span lines; otherwise each non-blank line
// is one statement. The ";" is dropped; blank statements are skipped.
std::vector<std::string> splitStatements(std::istream& in);

// A trailing ";" (and blanks around it) removed.
std::string stripTerminator(std::string_view statement);

// Appends one value of the output: tab, newline and backslash as \t, \n and \\.
void appendEscaped(std::string& out, std::string_view value);

// The --help text.
const char* usage();

}  // namespace kxsql

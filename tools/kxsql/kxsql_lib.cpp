/*
 * Implements kxsql's database-free parts: option parsing into Options, the entry function name for
 * each variant, the driver custom info, splitting input into statements, and escaping output
 * values. parseOptions calls entryFunctionFor to validate --variant. splitStatements and
 * stripTerminator share the private blank and terminator helpers. No state is kept between calls.
 */
#include "kxsql.h"

namespace kxsql {

namespace {

// CR counts as blank because getline leaves it at the end of CRLF lines.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The line ends a statement: its last non-blank character is ";".
bool endsStatement(std::string_view line) {
  line = trimRight(line);
  return !line.empty() && line.back() == ';';
}

// An empty string counts as blank.
bool blankText(std::string_view s) {
  for (char c : s)
    if (!isBlank(c)) return false;
  return true;
}

}  // namespace

const char* usage() {
  return "Usage: kxsql [options] [statement ...]\n"
         "Runs SQL statements through the Kestrix driver and prints result sets as\n"
         "tab-separated text with a header line (NULL as \\N; tab, newline and backslash\n"
         "as \\t, \\n, \\\\) and \"N rows affected\" for other statements.\n"
         "Without statement arguments, statements are read from standard input: one per\n"
         "line, or, when lines end with \";\", each running up to such a line.\n"
         "\n"
         "Options:\n"
         "  -h, --host HOST[:PORT]   server (default localhost)\n"
         "  -D, --database NAME      database to use\n"
         "  -u, --user NAME          user name\n"
         "  -p, --password PASSWORD  password (default: environment KXSQL_PASSWORD)\n"
         "  -P, --profile NAME       host, database, user and password that are not\n"
         "                           given from the section NAME of vlt.ini (in\n"
         "                           $VLT_CONFIG_DIR, else /etc/veltara)\n"
         "  -f, --script FILE        run an install script: statements separated by\n"
         "                           empty lines, as the administrator runs them\n"
         "      --variant V          direct (default), embedded or client\n"
         "      --custom-info TEXT   driver custom info, e.g. \"Compressed=False,UseSSL=True\";\n"
         "                           for the embedded variant, server options one a line\n"
         "      --datadir DIR        embedded variant: the server's data directory\n"
         "      --tables             list the database's tables\n"
         "      --columns TABLE      list a table's columns\n"
         "      --indices TABLE      list a table's indices\n"
         "      --fetch-only         read every value of every row without printing\n"
         "      --help               this text\n"
         "      --version            the program's name and version\n"
         "Errors go to standard error; the exit status is then 1.\n";
}

// The empty result for an unknown name is what parseOptions treats as an invalid --variant.
std::string entryFunctionFor(std::string_view variant) {
  if (variant == "direct") return "getSQLDriverKestrix";
  if (variant == "embedded") return "getSQLDriverKestrixE";
  if (variant == "client") return "getSQLDriverKestrixL";
  return {};
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the next argument by advancing i, so "-u root" uses two slots; an option given last
    // fails here, with the error naming it.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    // --help and --version do not stop parsing, so a bad option after them still makes the whole
    // parse fail.
    if (a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-P" || a == "--profile") {
      if (!value(o.profile)) return std::nullopt;
    } else if (a == "-f" || a == "--script") {
      if (!value(o.script)) return std::nullopt;
    } else if (a == "--fetch-only") {
      o.fetchOnly = true;
    } else if (a == "-h" || a == "--host") {
      if (!value(o.host)) return std::nullopt;
      o.hostGiven = true;
    } else if (a == "-D" || a == "--database") {
      if (!value(o.database)) return std::nullopt;
      o.databaseGiven = true;
    } else if (a == "-u" || a == "--user") {
      if (!value(o.user)) return std::nullopt;
      o.userGiven = true;
    } else if (a == "-p" || a == "--password") {
      if (!value(o.password)) return std::nullopt;
      o.passwordGiven = true;
    } else if (a == "--variant") {
      // The variant is checked as soon as it is read; the default "direct" is never checked.
      if (!value(o.variant)) return std::nullopt;
      if (entryFunctionFor(o.variant).empty()) {
        error = "unknown variant \"" + o.variant + "\" (direct, embedded or client)";
        return std::nullopt;
      }
    } else if (a == "--custom-info") {
      if (!value(o.customInfo)) return std::nullopt;
    } else if (a == "--datadir") {
      if (!value(o.dataDir)) return std::nullopt;
    } else if (a == "--tables") {
      // Repeated listings are kept, in the order given.
      o.listings.push_back({Listing::Tables, ""});
    } else if (a == "--columns" || a == "--indices") {
      Listing l{a == "--columns" ? Listing::Columns : Listing::Indices, ""};
      if (!value(l.table)) return std::nullopt;
      o.listings.push_back(l);
    } else if (a == "--") {
      // Every argument after "--" is a statement, even one starting with "-"; the cast makes the
      // iterator offset signed.
      o.statements.insert(o.statements.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      o.statements.push_back(a);
    }
  }
  // Checked after the loop, so --datadir and --variant may appear in either order.
  if (!o.dataDir.empty() && o.variant != "embedded") {
    error = "--datadir needs --variant embedded";
    return std::nullopt;
  }
  return o;
}

std::string customInfoFor(const Options& o) {
  // With dataDir "/d" and customInfo "A=1", the result is "--datadir=/d\nA=1".
  if (o.dataDir.empty()) return o.customInfo;
  std::string info = "--datadir=" + o.dataDir;
  if (!o.customInfo.empty()) info += "\n" + o.customInfo;
  return info;
}

std::string stripTerminator(std::string_view statement) {
  // "select 1 ;  " becomes "select 1 ;", then "select 1 ", then "select 1"; only one ";" goes, so
  // "x;;" becomes "x;".
  statement = trimRight(statement);
  if (!statement.empty() && statement.back() == ';') statement.remove_suffix(1);
  return std::string(trimRight(statement));
}

std::vector<std::string> splitStatements(std::istream& in) {
  std::vector<std::string> lines;
  bool semicolons = false;
  // All lines are read before splitting because the mode depends on whether any line, possibly the
  // last, ends with ";".
  for (std::string line; std::getline(in, line);) {
    semicolons = semicolons || endsStatement(line);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> out;
  std::string current;
  for (const std::string& line : lines) {
    if (!semicolons) {
      if (!blankText(line)) out.push_back(stripTerminator(line));
      continue;
    }
    // Lines are joined with newlines, blank ones included, so a multi-line statement keeps its
    // layout.
    if (!current.empty()) current += '\n';
    current += line;
    if (endsStatement(line)) {
      std::string statement = stripTerminator(current);
      // A line holding only ";" ends a blank statement, which is dropped.
      if (!blankText(statement)) out.push_back(std::move(statement));
      current.clear();
    }
  }
  // Text after the last ";" line still becomes a statement; in the one-per-line mode current is
  // always empty here.
  if (!blankText(current)) out.push_back(stripTerminator(current));
  return out;
}

// Other control characters such as CR pass through unchanged. A value that is literally \N comes
// out as \\N, which keeps it apart from the caller's NULL marker \N.
void appendEscaped(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace kxsql

// kxsql: runs SQL statements through dbx and the Kestrix driver (see usage()).
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "connection.h"
#include "error.h"
#include "kxsql.h"
#include "library.h"
#include "query.h"

namespace {

// Output goes through one growing buffer, written out in large pieces.
class Output {
 public:
  ~Output() { flush(); }
  std::string& buffer() { return buf_; }
  void maybeFlush() {
    if (buf_.size() >= (1u << 16)) flush();
  }
  void flush() {
    if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), stdout);
    buf_.clear();
  }

 private:
  std::string buf_;
};

void printResult(dbx::Query& q, Output& out, bool fetchOnly) {
  const int n = q.fieldCount();
  std::string& b = out.buffer();
  if (fetchOnly) {
    size_t bytes = 0;
    for (; !q.eof(); q.next())
      for (int i = 0; i < n; ++i) bytes += q.isNull(i) ? 0 : q.text(i).size();
    static_cast<void>(bytes);
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (i) b += '\t';
    kxsql::appendEscaped(b, q.fieldName(i));
  }
  b += '\n';
  for (; !q.eof(); q.next()) {
    for (int i = 0; i < n; ++i) {
      if (i) b += '\t';
      if (q.isNull(i)) {
        b += "\\N";
      } else {
        kxsql::appendEscaped(b, q.text(i));
      }
    }
    b += '\n';
    out.maybeFlush();
  }
}

// The embedded variant's server runs inside this process: end it once the connection is
// gone, so that its data directory is left consistent.
void endEmbeddedServer(dbx::Connection& conn) {
  const std::string path = conn.libraryPath();
  conn.close();
  dbx::DriverLibrary library;
  if (path.empty() || !library.load(path)) return;
  auto unload = reinterpret_cast<dbx::UnloadMysqlLibraryFunc>(library.symbol("UnloadMysqlLibrary"));
  if (unload && !unload()) std::fprintf(stderr, "kxsql: the embedded server is still in use\n");
}

// Opens the driver's metadata cursor for one listing.
void openListing(dbx::Query& q, const kxsql::Listing& l) {
  switch (l.kind) {
    case kxsql::Listing::Tables:
      return q.openTables("", dbx::eSQLTable);
    case kxsql::Listing::Columns:
      return q.openColumns(l.table, "");
    case kxsql::Listing::Indices:
      return q.openIndices(l.table);
  }
}

int runStatements(dbx::Connection& conn, const kxsql::Options& o,
                  const std::vector<std::string>& statements, Output& out) {
  try {
    conn.open();
    dbx::Query q(conn);
    for (const kxsql::Listing& l : o.listings) {
      openListing(q, l);
      printResult(q, out, o.fetchOnly);
      q.close();
    }
    q.setParamCheck(false);  // statements are the user's own text
    for (const std::string& s : statements) {
      q.setSql(s);
      if (q.execute()) {
        printResult(q, out, o.fetchOnly);
        q.close();
      } else {
        out.buffer() += std::to_string(q.rowsAffected()) + " rows affected\n";
      }
    }
  } catch (const dbx::Error& e) {
    out.flush();
    std::fflush(stdout);
    std::fprintf(stderr, "kxsql: %s\n", e.what());
    return 1;
  }
  return 0;
}

int run(const kxsql::Options& o) {
  dbx::Connection conn;
  conn.setGetDriverFunc(kxsql::entryFunctionFor(o.variant));
  std::string password = o.password;
  if (!o.passwordGiven)
    if (const char* env = std::getenv("KXSQL_PASSWORD")) password = env;
  conn.params() = {"HostName=" + o.host, "DataBase=" + o.database, "User_Name=" + o.user,
                   "Password=" + password};
  const std::string customInfo = kxsql::customInfoFor(o);
  if (!customInfo.empty()) conn.params().push_back("Custom String=" + customInfo);

  std::vector<std::string> statements;
  for (const std::string& s : o.statements) statements.push_back(kxsql::stripTerminator(s));
  if (o.statements.empty() && o.listings.empty()) statements = kxsql::splitStatements(std::cin);

  Output out;
  const int status = runStatements(conn, o, statements, out);
  if (o.variant == "embedded") endEmbeddedServer(conn);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = kxsql::parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "kxsql: %s\n%s", error.c_str(), kxsql::usage());
    return 1;
  }
  if (options->help) {
    std::fputs(kxsql::usage(), stdout);
    return 0;
  }
  return run(*options);
}

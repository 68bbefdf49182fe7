// kxsql: runs SQL statements through dbx and the Kestrix driver (see usage()).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "connection.h"
#include "error.h"
#include "inifile.h"
#include "installscript.h"
#include "kxsql.h"
#include "library.h"
#include "procs.h"
#include "query.h"
#include "vltbuild.h"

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

// Fills what the command line left open from the profile. False, with the reason on
// standard error, when the profile cannot be read or is not a MySQL one.
bool applyProfile(kxsql::Options& o) {
  if (o.profile.empty()) return true;
  if (const std::string problem = vlt::profileProblem(o.profile); !problem.empty()) {
    std::fprintf(stderr, "kxsql: %s\n", problem.c_str());
    return false;
  }
  const vlt::ConnectionValues values = vlt::readProfile(o.profile);
  if (values.vendor != "MySQL") {
    std::fprintf(stderr,
                 "kxsql: the profile %s is for the vendor \"%s\"; kxsql speaks MySQL only\n",
                 o.profile.c_str(), values.vendor.c_str());
    return false;
  }
  if (!o.hostGiven) o.host = values.host;
  if (!o.databaseGiven) o.database = values.database;
  if (!o.userGiven) o.user = values.user;
  if (!o.passwordGiven) {
    o.password = values.password;
    o.passwordGiven = true;
  }
  return true;
}

// The statements of the install script `path`; false, with the reason on standard
// error, when it cannot be read.
bool readScript(const std::string& path, std::vector<std::string>& statements) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf())) {
    std::fprintf(stderr, "kxsql: cannot read the script %s\n", path.c_str());
    return false;
  }
  for (std::string& s : vlt::splitInstallScript(text.str())) statements.push_back(std::move(s));
  return true;
}

int run(kxsql::Options o) {
  if (!applyProfile(o)) return 1;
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
  if (!o.script.empty() && !readScript(o.script, statements)) return 1;
  if (o.statements.empty() && o.listings.empty() && o.script.empty())
    statements = kxsql::splitStatements(std::cin);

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
  if (options->version) {
    std::fputs("kxsql " VLT_VERSION "\n", stdout);
    return 0;
  }
  return run(std::move(*options));
}

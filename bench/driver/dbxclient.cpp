// The driver through dbx, as our programs use it: a Connection with the parameter
// lines, one Query reused for every statement, values read as text (the driver's
// getString), a NULL told by isNull.
#include <connection.h>
#include <error.h>
#include <query.h>

#include "driverclients.h"

namespace vlt::bench {
namespace {

class DbxClient final : public BenchClient {
 public:
  explicit DbxClient(DriverVariant variant) : variant_(variant) {}

  std::string name() const override {
    return variant_ == DriverVariant::Direct ? "dbx direct" : "dbx library";
  }
  std::string version() const override { return "libkestrix.so"; }

  bool connect(const ServerSettings& server, const std::string& database, bool compress) override {
    return guarded([&] {
      // The variant chooses which driver entry function the Connection asks for: one name for the
      // direct variant, another for the client library.
      conn_.setGetDriverFunc(variant_ == DriverVariant::Direct ? "getSQLDriverKestrix"
                                                               : "getSQLDriverKestrixL");
      // The whole parameter list is replaced, and compression is always stated, as True or False.
      conn_.params() = {"HostName=" + server.host + ":" + std::to_string(server.port),
                        "DataBase=" + database, "User_Name=" + server.user,
                        "Password=" + server.password,
                        std::string("Custom String=Compressed=") + (compress ? "True" : "False")};
      conn_.open();
      // The single Query is made after the connection opens, and every later statement reuses it.
      query_ = std::make_unique<dbx::Query>(conn_);
      query_->setParamCheck(false);
    });
  }

  bool execute(std::string_view sql) override {
    return guarded([&] {
      query_->setSql(sql);
      query_->execute();
      // Each statement's query is closed so that the next setSql starts from a closed query.
      query_->close();
    });
  }

  bool storeAndTouch(std::string_view sql, Touch touch, Digest& digest) override {
    return guarded([&] {
      dbx::Query& q = *query_;
      q.setSql(sql);
      // When execute returns false, the digest gets neither rows nor values.
      if (!q.execute()) return;
      const int n = q.fieldCount();
      for (; !q.eof(); q.next()) {
        ++digest.rows;
        for (int i = 0; i < n; ++i) {
          std::string_view v = q.text(i);
          // text(i) is read for every field; for a NULL, touchValue gets a null pointer instead of
          // the text's data.
          touchValue(digest, q.isNull(i) ? nullptr : v.data(), v.size(), touch);
        }
      }
      q.close();
    });
  }

  bool singleValue(std::string_view sql, std::string& value) override {
    // Cleared before the work, so a failed statement or an empty result leaves value empty.
    value.clear();
    return guarded([&] {
      query_->setSql(sql);
      // Only the first column of the first row is taken.
      if (query_->execute() && !query_->eof() && query_->fieldCount() > 0)
        value = query_->asString(0);
      query_->close();
    });
  }

  std::string error() const override { return error_; }

 private:
  template <class F>
  bool guarded(F&& work) {
    // Only dbx::Error is caught; its message becomes error() and the call returns false.
    try {
      if (!query_ && conn_.connected()) return error_ = "no query", false;
      work();
      return true;
    } catch (const dbx::Error& e) {
      error_ = e.message();
      return false;
    }
  }

  DriverVariant variant_;
  dbx::Connection conn_;
  std::unique_ptr<dbx::Query> query_;  // destroyed before conn_
  std::string error_;
};

}  // namespace

std::unique_ptr<BenchClient> makeDbxClient(DriverVariant variant) {
  return std::make_unique<DbxClient>(variant);
}

}  // namespace vlt::bench

// The driver's back-end sessions, without the dbx layer and the driver's cursor: the
// stored result read by first/next/value/length, as the cursor reads it.
#include <uBackend.h>

#include "driverclients.h"

namespace vlt::bench {
namespace {

class BackendClient final : public BenchClient {
 public:
  // The benchmark's variant is mapped to the back-end variant once; the session lives as long as
  // the client and is closed in the destructor.
  explicit BackendClient(DriverVariant variant)
      : variant_(variant),
        session_(kestrix::makeBackendSession(variant == DriverVariant::Direct
                                                 ? kestrix::TVariant::Direct
                                                 : kestrix::TVariant::ClientLibrary)) {}
  ~BackendClient() override { session_->close(); }

  std::string name() const override {
    return variant_ == DriverVariant::Direct ? "backend direct" : "backend library";
  }
  std::string version() const override { return "kestrix_core"; }

  // open reports its failure text in openError_, which error() prefers over the session's own
  // error number and message.
  bool connect(const ServerSettings& server, const std::string& database, bool compress) override {
    session_->setHost(server.host, server.port);
    session_->setCustomInfo(compress ? "Compressed=True" : "Compressed=False");
    return session_->open(database, server.user, server.password, server.host, server.port,
                          openError_);
  }

  // The result, if any, is discarded when it leaves scope.
  bool execute(std::string_view sql) override {
    std::unique_ptr<kestrix::TBackendResult> result;
    return session_->query(sql, result);
  }

  bool storeAndTouch(std::string_view sql, Touch touch, Digest& digest) override {
    std::unique_ptr<kestrix::TBackendResult> result;
    if (!session_->query(sql, result)) return false;
    // A statement without a result set still counts as success, and the digest is left unchanged.
    if (!result) return true;
    touchRows(*result, touch, digest);
    return true;
  }

  bool singleValue(std::string_view sql, std::string& value) override {
    value.clear();
    // When firstValue fails but the session reports error number 0, this is still treated as
    // success, and value stays empty.
    return kestrix::firstValue(*session_, sql, value) || session_->errorNumber() == 0;
  }

  std::string error() const override {
    if (!openError_.empty()) return openError_;
    return std::to_string(session_->errorNumber()) + " " + session_->errorMessage();
  }

 private:
  DriverVariant variant_;
  std::unique_ptr<kestrix::TBackendSession> session_;
  std::string openError_;
};

}  // namespace

std::unique_ptr<BenchClient> makeBackendClient(DriverVariant variant) {
  return std::make_unique<BackendClient>(variant);
}

}  // namespace vlt::bench

/*
 * Serves the direct back end, whose session is a wire client (dm::TMysqlClient), plus the back-end
 * factory and a few helpers shared by all back ends. TDirectSession forwards most calls straight
 * to the client. Its own state is three things: the session-init statements, the thread id they
 * last ran on, and the parsed custom-info settings. query replays the init statements whenever the
 * client is disconnected or its thread id has changed since they ran, and only then runs the
 * caller's statement. setCustomInfo parses name=value pairs over the current settings and pushes
 * each one to the client. customInfo writes them back in that form.
 */
#include "uBackend.h"

#include <strings.h>

#include <vector>

#include "uBase.h"
#include "uLibBackend.h"
#include "uLibMysql.h"
#include "uTools.h"

namespace kestrix {
namespace {

// Variant 0: our own wire-protocol client serves as session handle and wire client.
class TDirectSession final : public TBackendSession {
 public:
  bool open(const std::string& database, const std::string& user, const std::string& password,
            const std::string& /*host*/, uint32_t /*port*/, std::string& errorText) override {
    client_.setDatabase(database);
    client_.setUser(user);
    client_.setPassword(password);
    // A failed Connect leaves its error number and text on the client; connectFailure formats them
    // with the host and port the client holds, not the ignored arguments.
    if (client_.Connect()) return true;
    errorText = connectFailure(client_.host(), client_.port(), client_.errorNumber(),
                               client_.errorMessage());
    return false;
  }
  void close() override {
    // Emptying init_ switches off the reconnect-and-replay step in query until setSessionInit
    // supplies a list again.
    init_.clear();
    client_.Close();
  }
  bool query(std::string_view sql, std::unique_ptr<TBackendResult>& result) override;
  void setSessionInit(std::vector<std::string> statements) override {
    init_ = std::move(statements);
    // Recording the current thread id marks the session now open as already initialised, so query
    // replays the statements only after the client ends up on another session.
    initThread_ = client_.threadId();
  }
  uint32_t errorNumber() const override { return client_.errorNumber(); }
  std::string errorMessage() const override { return client_.errorMessage(); }
  uint64_t affectedRows() const override { return client_.affectedRows(); }
  std::string serverVersion() const override { return client_.serverVersion(); }
  bool noBackslashEscapes() override {
    // Connect's result is not checked; on failure the answer is whatever flag the client still
    // holds.
    if (!client_.connected()) client_.Connect();
    return client_.noBackslashEscapes();
  }

  void setHost(const std::string& host, uint32_t port) override {
    client_.setHost(host);
    client_.setPort(port);
  }
  bool setCatalog(const std::string& database) override { return client_.setDatabase(database); }
  void setSchema(const std::string& user) override { client_.setUser(user); }
  std::string schema() const override { return client_.user(); }
  void setTimeout(uint32_t seconds) override { client_.setConnectTimeout(seconds); }
  uint32_t timeout() const override { return client_.connectTimeout(); }
  void setCustomInfo(std::string_view text) override;
  std::string customInfo() const override;

 private:
  // Parsed custom-info values; compression starts on and every other flag off.
  struct Settings {
    bool compressed = true, useSSL = false, allowOldPasswords = false, pingBeforeQuery = false;
    // Compressed was named: then it holds also for a server on this machine, where the
    // default is off (zlib on both ends of a local connection is pure cost).
    bool compressedAsked = false;
    std::string socket;        // Unix-domain socket for host "localhost"
    uint32_t readTimeout = 0;  // seconds; 0 = reads wait as long as the connection lives
    std::string certificate, key, cipher, caFile, caPath;
  };
  static void readPair(std::string_view item, Settings& s);

  dm::TMysqlClient client_;
  Settings settings_;
  std::vector<std::string> init_;
  uint32_t initThread_ = 0;  // the session init_ was run on
};

bool TDirectSession::query(std::string_view sql, std::unique_ptr<TBackendResult>& result) {
  result.reset();
  // A session closed by a changed setting, or re-opened by the wire client during the
  // previous statement, has lost the connection's settings: give them back first.
  if (!init_.empty() && (!client_.connected() || client_.threadId() != initThread_)) {
    if (!client_.Connect()) return false;
    for (const std::string& statement : init_) {
      std::unique_ptr<TBackendResult> ignored;
      // One failing init statement aborts the query with the client's error; initThread_ is left
      // unchanged, so the next query tries the replay again.
      if (!client_.Query(statement, ignored)) return false;
    }
    initThread_ = client_.threadId();
  }
  return client_.Query(sql, result);
}

void TDirectSession::readPair(std::string_view item, Settings& s) {
  // Items without '=' are ignored; the value is everything after the first '=', so it may itself
  // contain '='.
  size_t eq = item.find('=');
  if (eq == std::string_view::npos) return;
  std::string name(item.substr(0, eq));
  std::string_view value = item.substr(eq + 1);
  // Names match case-insensitively, and unknown names are skipped without error.
  auto is = [&](const char* known) { return strcasecmp(name.c_str(), known) == 0; };
  if (is("Compressed")) {
    const std::optional<bool> on = parseBool(value);
    s.compressed = on.value_or(s.compressed);
    // Once a parseable Compressed value appears, compressedAsked stays true, even across later
    // setCustomInfo calls.
    s.compressedAsked = s.compressedAsked || on.has_value();
  } else if (is("Socket")) {
    s.socket = value;
  } else if (is("UseSSL")) {
    s.useSSL = parseBool(value).value_or(s.useSSL);
  } else if (is("PingBeforeQuery")) {
    s.pingBeforeQuery = parseBool(value).value_or(s.pingBeforeQuery);
  } else if (is("AllowOldPasswords")) {
    s.allowOldPasswords = parseBool(value).value_or(s.allowOldPasswords);
  } else if (is("ReadTimeout")) {
    const auto seconds = parseInteger(value);
    // A non-integer or out-of-range value keeps the previous timeout: "ReadTimeout=-5" changes
    // nothing, "ReadTimeout=30" sets 30.
    if (seconds && *seconds >= 0 && *seconds <= UINT32_MAX) s.readTimeout = uint32_t(*seconds);
  } else if (is("ClientCertificate")) {
    s.certificate = value;
  } else if (is("ClientKey")) {
    s.key = value;
  } else if (is("Cipher")) {
    s.cipher = value;
  } else if (is("CAFile")) {
    s.caFile = value;
  } else if (is("CAPath")) {
    s.caPath = value;
  }
}

void TDirectSession::setCustomInfo(std::string_view text) {
  // The booleans, readTimeout and compressedAsked carry over, but every string setting omitted
  // from text is cleared.
  Settings s;  // absent strings are empty; absent booleans keep the current setting
  s.compressed = settings_.compressed;
  s.useSSL = settings_.useSSL;
  s.allowOldPasswords = settings_.allowOldPasswords;
  s.pingBeforeQuery = settings_.pingBeforeQuery;
  s.readTimeout = settings_.readTimeout;
  s.compressedAsked = settings_.compressedAsked;
  for (const std::string& item : splitCommaText(text)) readPair(item, s);
  // TLS needs a certificate with its key, or a cipher specification.
  if ((s.certificate.empty() || s.key.empty()) && s.cipher.empty()) s.useSSL = false;
  settings_ = s;
  // The wire client closes an open session itself when one of these changes.
  client_.setCompression(s.compressed);
  // Local compression is on only when Compressed was given explicitly and is true.
  client_.setLocalCompression(s.compressedAsked && s.compressed);
  client_.setSocket(s.socket);
  client_.setUseTLS(s.useSSL);
  client_.setCertFile(s.certificate);
  client_.setKeyFile(s.key);
  client_.setCipher(s.cipher);
  client_.setCAFile(s.caFile);
  client_.setCAPath(s.caPath);
  client_.setAllowOldPasswords(s.allowOldPasswords);
  client_.setPingBeforeQuery(s.pingBeforeQuery);
  client_.setReadTimeout(s.readTimeout);
}

std::string TDirectSession::customInfo() const {
  const Settings& s = settings_;
  // Compressed and UseSSL are always written. So feeding this text back into setCustomInfo sets
  // compressedAsked, even if it was never set before.
  std::string out = std::string("Compressed=") + (s.compressed ? "True" : "False") +
                    ",UseSSL=" + (s.useSSL ? "True" : "False");
  // The other settings appear only when they differ from their defaults: true, nonzero or
  // non-empty.
  if (s.allowOldPasswords) out += ",AllowOldPasswords=True";
  if (s.pingBeforeQuery) out += ",PingBeforeQuery=True";
  if (s.readTimeout) out += ",ReadTimeout=" + std::to_string(s.readTimeout);
  const std::pair<const char*, const std::string*> strings[] = {
      {"ClientCertificate", &s.certificate},
      {"ClientKey", &s.key},
      {"Cipher", &s.cipher},
      {"CAFile", &s.caFile},
      {"CAPath", &s.caPath},
      {"Socket", &s.socket}};
  for (const auto& [name, value] : strings) {
    if (value->empty()) continue;
    out += ',';
    out += commaTextItem(std::string(name) + "=" + *value);
  }
  return out;
}

}  // namespace

std::unique_ptr<TBackendSession> makeBackendSession(TVariant variant) {
  // Every variant other than Direct goes to the library back end.
  if (variant == TVariant::Direct) return std::make_unique<TDirectSession>();
  return makeLibrarySession(variant);
}

bool unloadEmbeddedLibrary() { return lib::unloadEmbeddedLibrary(); }

bool firstValue(TBackendSession& session, std::string_view sql, std::string& value) {
  std::unique_ptr<TBackendResult> result;
  // A successful statement without a result set leaves result empty, which counts as no value.
  if (!session.query(sql, result) || !result) return false;
  result->first();
  // An empty set (eof right after first) and a null value(0) both end in false.
  const char* v = result->eof() ? nullptr : result->value(0);
  if (!v) return false;
  // The value is copied by length, not up to a NUL.
  value.assign(v, result->length(0));
  return true;
}

std::string connectFailure(std::string_view host, uint32_t port, uint32_t number,
                           std::string_view message) {
  // %.*s takes the views' explicit lengths, so host and message need no terminating NUL.
  return formatText(
      "Failed to connect to MySQL server (Host: \"%.*s\"; Port: \"%d\"; Error: \"%d\"; "
      "Reason: \"%.*s\").",
      int(host.size()), host.data(), int(port), int(number), int(message.size()), message.data());
}

dbx::SQLResult sessionFailure(TErrorText& error, const char* prefix,
                              const TBackendSession& session) {
  // The number and message are read from the session at the moment of the call, so this must come
  // before anything that replaces the session's last error.
  return error.fail(dbx::DBXERR_DRIVERERROR,
                    formatText("%s(Error \"%d\"; Reason \"%s\")", prefix,
                               int(session.errorNumber()), session.errorMessage().c_str()));
}

}  // namespace kestrix

// Records seeds for the wire-session target: runs the target's script against a real
// server (the private MariaDB: VLT_MYSQL_HOST, VLT_MYSQL_PORT, VLT_MYSQL_PASSWORD) and
// writes the settings byte followed by every byte the server sent, one file per
// settings byte. Usage: fuzz_capture_wire OUTDIR
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "uMysqlVio.h"
#include "wire_script.h"

namespace {

// Forwards every call to a real TCP transport and appends each byte read to the caller's string,
// so the string ends as the exact server stream that StreamVio later replays.
class RecordingVio final : public kestrix::dm::TMysqlVio {
 public:
  explicit RecordingVio(std::string& sink) : sink_(sink) {}
  int open(const std::string& h, uint32_t p, uint32_t t) override { return tcp_.open(h, p, t); }
  long read(void* buf, size_t size) override {
    const long n = tcp_.read(buf, size);
    // Only positive reads append; errors and end of stream add nothing.
    if (n > 0) sink_.append(static_cast<const char*>(buf), static_cast<size_t>(n));
    return n;
  }
  long write(const void* buf, size_t size) override { return tcp_.write(buf, size); }
  bool startTLS(const kestrix::dm::TMysqlTlsSettings& s, const std::string& h) override {
    return tcp_.startTLS(s, h);
  }
  void close() override { tcp_.close(); }
  bool isOpen() const override { return tcp_.isOpen(); }
  bool isTLS() const override { return tcp_.isTLS(); }
  Pending pending() override { return tcp_.pending(); }

 private:
  kestrix::dm::TMysqlTcpVio tcp_;
  // A reference: the string in main is declared before the client that owns this vio, so it
  // outlives every read.
  std::string& sink_;
};

// An unset variable gives an empty string; for the port, atoi then gives 0.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  // Bit 0 turns compression on and bit 4 reconnect with a ping before each statement, giving the
  // four combinations.
  for (const uint8_t flags : {uint8_t{0}, uint8_t{1}, uint8_t{16}, uint8_t{17}}) {
    std::string stream;
    kestrix::dm::TMysqlClient client(std::make_unique<RecordingVio>(stream));
    vlt::fuzz::configureScriptClient(client, flags);
    // These come after configureScriptClient, which also sets host and password, so the
    // environment's values win.
    client.setHost(env("VLT_MYSQL_HOST"));
    client.setPort(static_cast<uint32_t>(std::atoi(env("VLT_MYSQL_PORT").c_str())));
    client.setPassword(env("VLT_MYSQL_PASSWORD"));
    int results = 0;
    vlt::fuzz::runScript(client, [&](const kestrix::dm::TMysqlResult&) { ++results; });
    std::printf("settings %d: %zu bytes, %d results, last error %u %s\n", flags, stream.size(),
                results, client.errorNumber(), client.errorMessage().c_str());
    // The file holds the settings byte and then the stream, the layout wire_session reads back; it
    // is written even when the session failed.
    std::ofstream(std::string(argv[1]) + "/session-" + std::to_string(flags), std::ios::binary)
        << static_cast<char>(flags) << stream;
  }
  return 0;
}

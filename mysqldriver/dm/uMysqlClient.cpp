#include "uMysqlClient.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "uMysqlErrors.h"
#include "uMysqlHost.h"
#include "uMysqlHosts.h"
#include "uMysqlNet.h"
#include "uMysqlNewPassword.h"
#include "uMysqlVio.h"

namespace kestrix::dm {
namespace {

enum : uint32_t {
  kLongPassword = 0x1,
  kLongFlag = 0x4,
  kConnectWithDb = 0x8,
  kCompress = 0x20,
  kLocalFiles = 0x80,
  kProtocol41 = 0x200,
  kSsl = 0x800,
  kTransactions = 0x2000,
  kReserved41 = 0x4000,
  kSecureConnection = 0x8000,
  kMultiResults = 0x20000,
  kBaseFlags = 0xE285,
};
enum : uint8_t { kComQuit = 1, kComInitDb = 2, kComQuery = 3, kComPing = 14 };
enum : uint32_t {
  kStatusInTrans = 0x1,
  kStatusAutocommit = 0x2,
  kStatusNoBackslashEscapes = 0x200
};
constexpr uint8_t kClientProtocol = 10;
constexpr size_t kMaxFields = 4096;  // the server's own column limit
constexpr size_t kLocalFileChunk = 61440;

// The end marker: 254 and fewer than 9 bytes (a row starting with an 8-byte length
// is longer).
bool isEof(const uint8_t* p, long n) { return n < 9 && p[0] == 254; }

std::string str(std::string_view v) { return std::string(v); }

// ---- stored result ----

// Small row blocks of finished results, kept by the session for its next results:
// most statements store their rows in one 4 KiB block, which thus comes and goes
// without the heap. Bounded: a few blocks of at most 64 KiB.
class TBlockCache {
 public:
  static constexpr size_t kMaxSize = size_t{64} << 10;
  TBlockCache() { kept_.reserve(kMaxKept); }
  ~TBlockCache() {
    for (const Kept& k : kept_) std::free(k.data);
  }
  TBlockCache(const TBlockCache&) = delete;
  TBlockCache& operator=(const TBlockCache&) = delete;
  // A kept block of exactly `size` bytes, or null.
  char* take(size_t size) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->size != size) continue;
      char* p = it->data;
      kept_.erase(it);
      return p;
    }
    return nullptr;
  }
  // Keeps a malloc'd block; false when it is too large or enough are kept.
  bool keep(char* p, size_t size) {
    // Only the sizes results ask for first (4 KiB, doubling), never a big row's own.
    if (size > kMaxSize || (size & (size - 1)) != 0 || kept_.size() >= kMaxKept) return false;
    kept_.push_back({p, size});
    return true;
  }

 private:
  static constexpr size_t kMaxKept = 4;
  struct Kept {
    char* data;
    size_t size;
  };
  std::vector<Kept> kept_;
};

// Rows live in a few large blocks: per row an array of (offset, length) entries
// followed by the NUL-terminated values, so storing a row costs one copy and no
// allocation of its own.
class TStoredResult final : public TMysqlResult {
 public:
  TStoredResult(std::vector<TMysqlField> fields, std::shared_ptr<TBlockCache> cache)
      : fields_(std::move(fields)), cache_(std::move(cache)) {}

  // Appends one row packet; false when a value runs past the packet or bytes are
  // left after the last value.
  bool addRow(const uint8_t* p, size_t n);
  void finish() { first(); }

  uint32_t fieldCount() const override { return static_cast<uint32_t>(fields_.size()); }
  uint64_t rowCount() const override { return rows_.size(); }
  const TMysqlField* field(uint32_t i) const override {
    return i < fields_.size() ? &fields_[i] : nullptr;
  }
  void first() override {
    cur_ = 0;
    eof_ = rows_.empty();
  }
  void next() override {
    if (!eof_ && ++cur_ >= rows_.size()) eof_ = true;
  }
  bool eof() const override { return eof_; }
  const char* value(uint32_t i) const override {
    if (eof_ || i >= fields_.size()) return nullptr;
    const Entry* e = rows_[cur_];
    return e[i].off ? reinterpret_cast<const char*>(e) + e[i].off : nullptr;
  }
  uint32_t length(uint32_t i) override {
    return eof_ || i >= fields_.size() ? 0 : rows_[cur_][i].len;
  }

 private:
  struct Entry {
    uint32_t off;  // from the row's first entry; 0 = NULL
    uint32_t len;
  };
  char* reserve(size_t n);

  std::vector<TMysqlField> fields_;
  // A block of row storage: malloc'd when small, mapped and populated in one
  // call when large (one page fault per page is most of the cost of storing
  // a big result otherwise).
  class Block {
   public:
    Block(size_t size, TBlockCache* cache);
    ~Block();
    Block(Block&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)),
          size_(o.size_),
          small_(o.small_),
          cache_(o.cache_) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block& operator=(Block&&) = delete;
    char* data() const { return data_; }

   private:
    char* data_;
    size_t size_;   // of a mapped block; 0 for a malloc'd one
    size_t small_;  // of a malloc'd block
    TBlockCache* cache_;
  };
  static constexpr size_t kMaxBlock = size_t{8} << 20;
  static constexpr size_t kMappedBlock = size_t{1} << 20;
  std::shared_ptr<TBlockCache> cache_;  // outlives blocks_, which give their memory back
  std::vector<Block> blocks_;
  char* free_ = nullptr;
  size_t left_ = 0;
  size_t nextBlock_ = 4096;
  std::vector<const Entry*> rows_;
  size_t cur_ = 0;
  bool eof_ = true;
};

TStoredResult::Block::Block(size_t size, TBlockCache* cache)
    : data_(nullptr), size_(size), small_(size), cache_(cache) {
  // An oversized block holds one big row: the heap keeps and reuses such memory,
  // where a fresh mapping would be zeroed again for every result.
  if (size >= kMappedBlock && size <= kMaxBlock) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  } else {
    size_ = 0;
    data_ = cache_ ? cache_->take(size) : nullptr;
    if (!data_) data_ = static_cast<char*>(std::malloc(size));
  }
  if (!data_) throw std::bad_alloc();
}

TStoredResult::Block::~Block() {
  if (!data_) return;
  if (size_) {
    munmap(data_, size_);
  } else if (!cache_ || !cache_->keep(data_, small_)) {
    std::free(data_);
  }
}

char* TStoredResult::reserve(size_t n) {
  if (left_ < n) {
    const size_t size = std::max(n, nextBlock_);
    nextBlock_ = std::min<size_t>(nextBlock_ * 2, kMaxBlock);
    blocks_.emplace_back(size, cache_.get());
    free_ = blocks_.back().data();
    left_ = size;
  }
  return free_;
}

bool TStoredResult::addRow(const uint8_t* p, size_t n) {
  const size_t nf = fields_.size();
  // Every value costs at least one length byte in the packet, so the values with
  // their NULs never need more than n bytes.
  char* row = reserve(nf * sizeof(Entry) + n + 8);
  Entry* e = reinterpret_cast<Entry*>(row);
  char* out = row + nf * sizeof(Entry);
  TWireReader r(p, n);
  for (size_t i = 0; i < nf; ++i) {
    std::string_view v;
    bool isNull = false;
    if (!r.lengthCodedString(v, isNull)) return false;
    if (isNull) {
      e[i] = {0, 0};
      continue;
    }
    const size_t len = v.size();
    std::memcpy(out, v.data(), len);
    out[len] = '\0';
    e[i] = {static_cast<uint32_t>(out - row), static_cast<uint32_t>(len)};
    if (len > fields_[i].maxLength) fields_[i].maxLength = static_cast<uint32_t>(len);
    out += len + 1;
  }
  if (r.remaining() != 0) return false;
  const size_t used = (static_cast<size_t>(out - row) + 7) & ~size_t{7};
  free_ += used;
  left_ -= used;
  rows_.push_back(e);
  return true;
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// ---- LOAD DATA LOCAL: does the statement name this file? ----

class TSqlScanner {
 public:
  explicit TSqlScanner(std::string_view s) : s_(s) {}
  void skipSpace() {
    for (;;) {
      while (i_ < s_.size() && std::strchr(" \t\r\n\f\v", s_[i_]) && s_[i_]) ++i_;
      if (s_.substr(i_, 2) != "/*") return;
      const size_t close = s_.find("*/", i_ + 2);
      i_ = close == std::string_view::npos ? s_.size() : close + 2;
    }
  }
  bool word(std::string_view w) {
    skipSpace();
    if (s_.size() - i_ < w.size()) return false;
    for (size_t k = 0; k < w.size(); ++k) {
      if (asciiUpper(s_[i_ + k]) != w[k]) return false;
    }
    const size_t after = i_ + w.size();
    if (after < s_.size() &&
        (std::isalnum(static_cast<unsigned char>(s_[after])) || s_[after] == '_'))
      return false;
    i_ = after;
    return true;
  }
  // A quoted literal with the server's escapes; false for anything else.
  bool literal(std::string& out) {
    skipSpace();
    if (i_ >= s_.size() || (s_[i_] != '\'' && s_[i_] != '"')) return false;
    const char q = s_[i_++];
    for (; i_ < s_.size(); ++i_) {
      char c = s_[i_];
      if (c == q) {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
          out += q;
          ++i_;
          continue;
        }
        ++i_;
        return true;
      }
      if (c == '\\' && i_ + 1 < s_.size()) {
        c = s_[++i_];
        switch (c) {
          case '0':
            out += '\0';
            break;
          case 'b':
            out += '\b';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'Z':
            out += '\x1A';
            break;
          case '%':
          case '_':
            out += '\\';
            out += c;
            break;
          default:
            out += c;
        }
        continue;
      }
      out += c;
    }
    return false;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

bool statementNamesFile(std::string_view sql, std::string_view file) {
  TSqlScanner s(sql);
  if (!s.word("LOAD") || !s.word("DATA")) return false;
  if (!s.word("LOW_PRIORITY")) s.word("CONCURRENT");
  std::string name;
  return s.word("LOCAL") && s.word("INFILE") && s.literal(name) && name == file;
}

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// ---- session state ----

struct TMysqlClient::State {
  explicit State(std::unique_ptr<TMysqlVio> vio) : net(std::move(vio)) {}

  TMysqlNet net;
  std::string host, user, password, database;
  bool hostGiven = false;
  uint32_t port = 3306;
  std::string scramble;
  uint32_t threadId = 0;
  uint64_t affectedRows = 0, insertId = 0;
  int status = 0;  // 0 ready, 1 result-set header read
  bool reconnect = true;
  // A host list (uMysqlHosts.h): the server of the current session, and whether that
  // session was lost (the next connect then starts from the following server).
  size_t hostIndex = 0;
  bool lostSession = false;
  bool everOpen = false;
  uint32_t connectTimeout = 30;
  bool compression = true;
  bool localCompression = false;  // compression also to a server on this machine
  std::string socketPath;         // explicit Unix-domain socket for "localhost"
  uint32_t clientFlags = 0;
  std::string serverVersion;
  uint32_t serverCaps = 0, serverStatus = kStatusAutocommit, serverCharset = 0;
  uint64_t extra = 0;
  std::string info;
  std::vector<TMysqlField> fields;
  bool useTLS = false, server410 = false;
  bool allowOldPasswords = false;  // the pre-4.1 scramble is weak: only when asked for
  bool pingBeforeQuery = false;    // the old liveness check: one round trip per statement
  std::shared_ptr<TBlockCache> blockCache = std::make_shared<TBlockCache>();
  TMysqlTlsSettings tls;
  uint32_t warningCount = 0;
  std::string_view runningQuery;   // the statement a local-file request must name
  bool connecting = false;         // no reconnect from inside a connect
  const uint8_t* reply = nullptr;  // the last reply sendCommand read
  long replyLength = 0;

  bool protocol41() const { return clientFlags & kProtocol41; }
  void closeTransport() {
    net.close();
    fields.clear();
    status = 0;
  }
  void fail(uint32_t number) { net.setClientError(number); }
  // The last statement was refused by a Galera node that does not take work now (1047,
  // "WSREP has not yet prepared node for application use"), and the host names a list
  // with other servers to go to.
  // Also a read outside a transaction that timed out (1205): a plain SELECT takes no
  // row locks, so on a cluster node that is a causal read (wsrep_sync_wait) the node
  // could not serve, typically while it is being cut off from the others.
  bool refusedByNode(std::string_view sql, bool inTransaction) const {
    if (host.find(',') == std::string::npos) return false;
    if (net.errorNumber() == 1047) {
      return net.errorMessage().find("WSREP") != std::string::npos;
    }
    return net.errorNumber() == 1205 && !inTransaction && startsWithSelect(sql);
  }
  static bool startsWithSelect(std::string_view sql) {
    while (!sql.empty() && (sql.front() == ' ' || sql.front() == '\t' || sql.front() == '\n' ||
                            sql.front() == '\r' || sql.front() == '(')) {
      sql.remove_prefix(1);
    }
    constexpr std::string_view kSelect = "select";
    if (sql.size() <= kSelect.size()) return false;
    for (size_t i = 0; i < kSelect.size(); ++i) {
      if ((sql[i] | 0x20) != kSelect[i]) return false;
    }
    const char next = sql[kSelect.size()];
    return next == ' ' || next == '\t' || next == '\n' || next == '\r';
  }
  // One login packet, sent at once; false with 2013 when it did not go out.
  bool sendPacket(std::string_view packet) {
    if (net.writePacket(packet.data(), packet.size()) && net.flush()) return true;
    fail(CR_SERVER_LOST);
    return false;
  }
  // A changed setting closes an open transport (no quit); the next command reconnects.
  template <class T>
  void change(T& field, const T& value, bool closes = true) {
    if (field == value) return;
    field = value;
    if (closes) closeTransport();
  }
  // A reply we cannot parse leaves the stream in an unknown place: close it.
  bool malformed() {
    closeTransport();
    fail(CR_MALFORMED_PACKET);
    return false;
  }
  // Whether the weak pre-4.1 scramble of a password may go out; when not, the
  // connect fails (2049) before anything is sent.
  bool oldScrambleAllowed() {
    if (allowOldPasswords) return true;
    closeTransport();
    fail(CR_SECURE_AUTH);
    return false;
  }

  bool checkSession();
  bool connect();
  bool connectTo(const std::string& toHost, uint32_t toPort);
  bool handshake();
  bool parseGreeting(const uint8_t* p, long n);
  bool chooseCapabilities();
  std::string authHeader() const;
  bool authenticate();
  bool readAuthAnswer();
  bool reconnectNow();
  bool sendCommand(uint8_t cmd, std::string_view arg, bool allowRetry, bool skipReply);
  bool readOk(const uint8_t* p, long n);
  void readEof(const uint8_t* p, long n);
  bool readQueryResult(std::unique_ptr<TMysqlResult>& result);
  bool sendLocalFile(const std::string& name, uint32_t& refusal, std::string& refusalText);
  // Reads packets up to the end marker, handing each other one to onPacket (false:
  // malformed). False on a failed read or a malformed packet.
  template <class OnPacket>
  bool readUntilEof(OnPacket onPacket);
  bool readFields(uint64_t count);
  bool parseField(const uint8_t* p, long n, TMysqlField& f) const;
  bool storeRows(std::unique_ptr<TMysqlResult>& result);
  void clearSession();
};

void TMysqlClient::State::clearSession() {
  scramble.clear();
  threadId = 0;
  affectedRows = insertId = 0;
  warningCount = 0;
  status = 0;
  serverVersion.clear();
  serverCaps = 0;
  serverStatus = kStatusAutocommit;
  serverCharset = 0;
  extra = 0;
  info.clear();
}

bool TMysqlClient::State::connect() {
  if (net.isOpen()) return true;
  if (!hostGiven) {
    net.clearError();
    return false;
  }
  const auto hosts = parseHostList(host, port);
  if (!hosts) {
    fail(CR_UNKNOWN_HOST);
    return false;
  }
  if (hosts->size() == 1) return connectTo(host, port);
  // The first server that answers, from the one after a lost session's server.
  const size_t n = hosts->size();
  const size_t first = (hostIndex + (lostSession ? 1 : 0)) % n;
  for (size_t i = 0; i < n; ++i) {
    const TMysqlHost& h = (*hosts)[(first + i) % n];
    if (connectTo(h.host, h.port)) {
      hostIndex = (first + i) % n;
      lostSession = false;
      return true;
    }
  }
  return false;
}

bool TMysqlClient::State::connectTo(const std::string& toHost, uint32_t toPort) {
  clearSession();
  const TMysqlEndpoint to =
      chooseEndpoint(toHost, toPort, socketPath, std::getenv("MYSQL_UNIX_PORT"));
  if (net.open(to.target, to.port, connectTimeout) != 0) return false;
  connecting = true;
  const bool ok = handshake();
  connecting = false;
  if (!ok) closeTransport();
  everOpen = everOpen || ok;
  return ok;
}

bool TMysqlClient::State::handshake() {
  const uint8_t* p = nullptr;
  const long n = net.readReply(p);
  if (n < 0 || !parseGreeting(p, n) || !chooseCapabilities() || !authenticate()) return false;
  net.setCompression(clientFlags & kCompress);
  status = 0;
  if (!database.empty() && !(serverCaps & kConnectWithDb)) {
    const std::string db = database;
    if (!sendCommand(kComInitDb, db, false, false)) return false;
    if (reply[0] != 0) return malformed();
    if (!readOk(reply, replyLength)) return false;
  }
  return true;
}

bool TMysqlClient::State::parseGreeting(const uint8_t* p, long n) {
  TWireReader r(p, static_cast<size_t>(n));
  uint8_t version = 0;
  r.u8(version);
  if (version != 9 && version != 10) {
    net.setError(CR_VERSION_ERROR,
                 formatClientError(CR_VERSION_ERROR, int{version}, int{kClientProtocol}));
    return false;
  }
  net.setProtocolVersion(version);
  std::string_view text, scr1;
  uint64_t id = 0;
  if (!r.nulString(text) || !r.uint(4, id) || !r.bytes(8, scr1) || !r.skip(1)) {
    fail(CR_SERVER_HANDSHAKE_ERR);
    return false;
  }
  serverVersion = str(text);
  server410 = serverVersion.rfind("4.1.0", 0) == 0;
  threadId = static_cast<uint32_t>(id);
  scramble = str(scr1);
  uint64_t caps = 0, charset = 0, st = 0;
  serverCaps = r.uint(2, caps) ? static_cast<uint32_t>(caps) : 0;
  if (r.remaining() >= 3) {
    r.uint(1, charset);
    r.uint(2, st);
    serverCharset = static_cast<uint32_t>(charset);
    serverStatus = static_cast<uint32_t>(st);
    std::string_view scr2;
    if (r.skip(13) && r.bytes(12, scr2)) scramble += scr2;
  }
  if (scramble.size() < 20 && !server410) serverCaps &= ~uint32_t{kSecureConnection};
  return true;
}

bool TMysqlClient::State::chooseCapabilities() {
  // Computed afresh for each session, so that switching compression off holds.
  uint32_t f = kBaseFlags;
  if (useTLS) f |= kSsl;
  if (!database.empty()) f |= kConnectWithDb;
  // zlib on both ends of a connection that never leaves this machine is pure cost.
  const bool compressHere = compression && (localCompression || !net.vio().isLocal());
  if ((serverCaps & kCompress) && compressHere) f |= kCompress;
  if (!(serverCaps & (kReserved41 | kSecureConnection | kMultiResults))) {
    f &= ~uint32_t{kProtocol41 | kReserved41 | kSecureConnection | kMultiResults};
  }
  if ((f & kSsl) && !(serverCaps & kSsl)) {
    // Never fall back to plain text when TLS was asked for: no credential is sent.
    net.setError(CR_SSL_CONNECTION_ERROR,
                 formatClientError(CR_SSL_CONNECTION_ERROR, "the server does not offer TLS"));
    return false;
  }
  clientFlags = f;
  net.setProtocol41(f & kProtocol41);
  return true;
}

std::string TMysqlClient::State::authHeader() const {
  std::string h;
  if (clientFlags & kReserved41) {
    putUint(h, clientFlags, 4);
    h.append("\0\0\0\1", 4);  // maximum packet 16 MiB
    h += static_cast<char>(serverCharset);
    h.append(23, '\0');
  } else {
    putUint(h, clientFlags, 2);
    h.append(3, '\0');
  }
  return h;
}

bool TMysqlClient::State::authenticate() {
  std::string pkt = authHeader();
  if (clientFlags & kSsl) {
    if (!sendPacket(pkt) || !net.startTLS(tls, host)) return false;
  }
  pkt.append(user.substr(0, 32));
  pkt += '\0';
  if (password.empty()) {
    pkt += '\0';
  } else if (serverCaps & kSecureConnection) {
    if (server410) {
      pkt.append("xxxxxxxx", 8);
      pkt += '\0';
    } else {
      pkt += static_cast<char>(20);
      pkt += scramble41(password, std::string_view(scramble).substr(0, 20));
    }
  } else {
    if (!oldScrambleAllowed()) return false;
    pkt += scrambleOld(password, std::string_view(scramble).substr(0, 8));
    pkt += '\0';
  }
  if (!database.empty() && (serverCaps & kConnectWithDb)) pkt.append(database.substr(0, 64));
  pkt += '\0';
  return sendPacket(pkt) && readAuthAnswer();
}

bool TMysqlClient::State::readAuthAnswer() {
  const uint8_t* p = nullptr;
  long n = net.readReply(p);
  if (n < 0) return false;
  std::string answer;
  if (server410 && (serverCaps & kSecureConnection) && n == 24 && p[0] != 0) {
    if (p[0] == '*' && !oldScrambleAllowed()) return false;
    answer = answer410SecondRound(password, {reinterpret_cast<const char*>(p), 24});
  } else if (n == 1 && p[0] == 254 && (serverCaps & kSecureConnection)) {
    if (!oldScrambleAllowed()) return false;
    answer = scrambleOld(password, std::string_view(scramble).substr(0, 8));
    answer += '\0';
  }
  if (!answer.empty()) {
    if (!sendPacket(answer)) return false;
    n = net.readReply(p);
    if (n < 0) return false;
  }
  // Anything but OK here (say, a request to switch authentication method) would
  // leave the session unauthenticated: refuse it rather than report success.
  if (p[0] != 0) {
    fail(CR_SERVER_HANDSHAKE_ERR);
    return false;
  }
  return readOk(p, n);
}

// Finds out without a round trip whether the server dropped the session since the last
// reply: a closed or reset connection, or something the server sent unasked (its last
// words, such as an idle time-out error, before it closes). A dropped session is
// closed here so that the command reconnects as a failed ping would have; bytes that
// read as an ordinary reply mean the session is out of step (2014). False only then.
bool TMysqlClient::State::checkSession() {
  if (!net.isOpen() || status != 0 || net.hasUnread()) return true;  // sendCommand decides
  switch (net.vio().pending()) {
    case TMysqlVio::Pending::Quiet:
      return true;
    case TMysqlVio::Pending::Closed:
      closeTransport();
      net.clearError();
      return true;
    case TMysqlVio::Pending::Readable:
      break;
  }
  const uint8_t* p = nullptr;
  if (net.readReply(p) < 0) {
    // An error packet or a connection that ended: the session is gone.
    const bool serverSaid = net.isOpen();
    closeTransport();
    if (!serverSaid) net.clearError();
    return true;
  }
  closeTransport();
  fail(CR_COMMANDS_OUT_OF_SYNC);
  return false;
}

bool TMysqlClient::State::reconnectNow() {
  if (connecting) return false;
  if (!reconnect || (serverStatus & kStatusInTrans)) {
    serverStatus &= ~uint32_t{kStatusInTrans};
    if (net.errorNumber() == 0) fail(CR_SERVER_GONE_ERROR);
    return false;
  }
  lostSession = everOpen;
  return connect();
}

bool TMysqlClient::State::sendCommand(uint8_t cmd, std::string_view arg, bool allowRetry,
                                      bool skipReply) {
  if (!net.isOpen() && !reconnectNow()) return false;
  if (status != 0) {
    fail(CR_COMMANDS_OUT_OF_SYNC);
    return false;
  }
  if (net.hasUnread()) {
    // The server sent more than its last reply: whatever we send now would be
    // answered by those bytes. The session is out of step and cannot be trusted.
    closeTransport();
    fail(CR_COMMANDS_OUT_OF_SYNC);
    return false;
  }
  net.clearError();
  info.clear();
  affectedRows = insertId = 0;
  warningCount = 0;
  net.resetSequence();
  const uint64_t before = net.bytesWritten();
  if (!net.writeCommand(cmd, arg.data(), arg.size())) {
    if (net.errorNumber() == ER_NET_PACKET_TOO_LARGE) return false;  // nothing went out
    // Only a command of which no byte reached the server may be sent again on a
    // new session; otherwise the server may already be running it.
    const bool nothingSent = net.bytesWritten() == before;
    closeTransport();
    bool resent = false;
    if (nothingSent && reconnectNow()) {
      net.resetSequence();
      resent = net.writeCommand(cmd, arg.data(), arg.size());
      if (!resent) closeTransport();
    }
    if (!resent) {
      fail(CR_SERVER_GONE_ERROR);
      return false;
    }
  }
  if (skipReply) return true;
  replyLength = net.readReply(reply);
  if (replyLength >= 0) return true;
  if (net.errorNumber() == CR_SERVER_LOST) {
    closeTransport();
    if (allowRetry) return sendCommand(cmd, arg, false, skipReply);
  }
  return false;
}

bool TMysqlClient::State::readOk(const uint8_t* p, long n) {
  // Consumed exactly: two counts, the status and warnings the protocol agreed on, an
  // optional info text and nothing after it.
  TWireReader r(p + 1, static_cast<size_t>(n) - 1);
  uint64_t v = 0;
  if (!r.count(affectedRows) || !r.count(insertId)) return malformed();
  if (protocol41() || (serverCaps & kTransactions)) {
    if (!r.uint(2, v)) return malformed();
    serverStatus = static_cast<uint32_t>(v);
  }
  if (protocol41()) {
    if (!r.uint(2, v)) return malformed();
    warningCount = static_cast<uint32_t>(v);
  }
  std::string_view text;
  if (r.remaining() && !r.text(text)) return malformed();
  if (r.remaining()) return malformed();
  info = str(text);
  return true;
}

void TMysqlClient::State::readEof(const uint8_t* p, long n) {
  if (!protocol41() || n < 5) return;
  warningCount = p[1] | (p[2] << 8);
  serverStatus = p[3] | (p[4] << 8);
}

bool TMysqlClient::State::sendLocalFile(const std::string& name, uint32_t& refusal,
                                        std::string& refusalText) {
  auto lost = [&] {
    closeTransport();
    fail(CR_SERVER_LOST);
    return false;
  };
  // An empty packet ends the transfer, also after a refusal.
  auto endTransfer = [&] { return net.writePacket("", 0) && net.flush() ? true : lost(); };
  auto refuse = [&](uint32_t number, std::string text) {
    refusal = number;
    refusalText = std::move(text);
    return endTransfer();
  };
  // A server may ask for any file; only the one the statement names is sent.
  if (!statementNamesFile(runningQuery, name)) {
    return refuse(CR_LOCAL_INFILE_REJECTED,
                  formatClientError(CR_LOCAL_INFILE_REJECTED, name.c_str()));
  }
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(name.c_str(), "rb"));
  if (!file)
    return refuse(EE_FILENOTFOUND, formatClientError(EE_FILENOTFOUND, name.c_str(), errno));
  std::unique_ptr<char[]> buf(new char[kLocalFileChunk]);
  for (;;) {
    const size_t got = std::fread(buf.get(), 1, kLocalFileChunk, file.get());
    if (got > 0 && !net.writePacket(buf.get(), got)) return lost();
    if (got == kLocalFileChunk) continue;
    if (std::ferror(file.get())) {
      return refuse(EE_READ, formatClientError(EE_READ, name.c_str(), errno));
    }
    break;
  }
  return endTransfer();
}

bool TMysqlClient::State::parseField(const uint8_t* p, long n, TMysqlField& f) const {
  TWireReader r(p, static_cast<size_t>(n));
  std::string_view v;
  bool isNull = false;
  // Names and lengths are never NULL; only a default value may be.
  auto next = [&](std::string& out) {
    if (!r.text(v)) return false;
    out = str(v);
    return true;
  };
  uint64_t charset = 0, length = 0, type = 0, flags = 0, decimals = 0;
  if (protocol41()) {
    if (!next(f.catalog) || !next(f.db) || !next(f.table) || !next(f.orgTable) || !next(f.name) ||
        !next(f.orgName) || !r.text(v) || v.size() != 12) {
      return false;
    }
    TWireReader fixed(v);
    fixed.uint(2, charset), fixed.uint(4, length), fixed.uint(1, type);
    fixed.uint(2, flags), fixed.uint(1, decimals);
  } else {
    const size_t flagBytes = (serverCaps & kLongFlag) ? 2 : 1;
    // Fixed widths: length 3 bytes, type 1, flags 1 or 2 and decimals 1.
    std::string_view len, typ, fl;
    if (!next(f.table) || !next(f.name) || !r.text(len) || len.size() != 3 || !r.text(typ) ||
        typ.size() != 1 || !r.text(fl) || fl.size() != flagBytes + 1) {
      return false;
    }
    TWireReader(len).uint(len.size(), length);
    TWireReader(typ).uint(1, type);
    TWireReader fx(fl);
    fx.uint(flagBytes, flags), fx.uint(1, decimals);
  }
  if (r.remaining()) {
    if (!r.lengthCodedString(v, isNull)) return false;
    f.def = str(v);
  }
  if (r.remaining()) return false;
  f.charsetnr = static_cast<uint32_t>(charset);
  f.length = static_cast<uint32_t>(length);
  f.type = static_cast<uint32_t>(type);
  f.flags = static_cast<uint32_t>(flags);
  f.decimals = static_cast<uint32_t>(decimals);
  if ((f.type <= 9 && (f.type != 7 || f.length == 14 || f.length == 8)) || f.type == 13) {
    f.flags |= 0x8000;  // numeric
  }
  return true;
}

template <class OnPacket>
bool TMysqlClient::State::readUntilEof(OnPacket onPacket) {
  for (;;) {
    const uint8_t* p = nullptr;
    const long n = net.readReply(p);
    if (n < 0) return false;
    if (isEof(p, n)) {
      readEof(p, n);
      return true;
    }
    if (!onPacket(p, n)) return malformed();
  }
}

bool TMysqlClient::State::readFields(uint64_t count) {
  fields.reserve(count);
  const bool read = readUntilEof([&](const uint8_t* p, long n) {
    TMysqlField f;
    if (fields.size() >= count || !parseField(p, n, f)) return false;
    fields.push_back(std::move(f));
    return true;
  });
  return read && (fields.size() == count || malformed());
}

bool TMysqlClient::State::storeRows(std::unique_ptr<TMysqlResult>& result) {
  auto rows = std::make_unique<TStoredResult>(std::move(fields), blockCache);
  fields.clear();
  if (!readUntilEof(
          [&](const uint8_t* p, long n) { return rows->addRow(p, static_cast<size_t>(n)); }))
    return false;
  rows->finish();
  affectedRows = rows->rowCount();
  result = std::move(rows);
  net.shrinkBuffer();
  return true;
}

bool TMysqlClient::State::readQueryResult(std::unique_ptr<TMysqlResult>& result) {
  const uint8_t* p = nullptr;
  long n = net.readReply(p);
  if (n < 0) return false;
  fields.clear();
  uint32_t refusal = 0;
  std::string refusalText;
  for (;;) {
    TWireReader r(p, static_cast<size_t>(n));
    uint64_t count = 0;
    bool isNull = false;
    if (!r.lengthCoded(count, isNull)) return malformed();
    if (!isNull) {
      if (count == 0) {
        if (!readOk(p, n)) return false;
        break;
      }
      if (count > kMaxFields) return malformed();
      if (!(serverStatus & kStatusAutocommit)) serverStatus |= kStatusInTrans;
      if (r.remaining() && !r.count(extra)) return malformed();
      if (r.remaining()) return malformed();
      if (!readFields(count)) return false;
      status = 1;
      const bool stored = storeRows(result);
      status = 0;
      if (!stored) return false;
      break;
    }
    if (!sendLocalFile(str(r.rest()), refusal, refusalText)) return false;
    n = net.readReply(p);
    if (n < 0) {
      if (refusal && net.isOpen()) net.setError(refusal, refusalText);
      return false;
    }
  }
  if (refusal) {
    net.setError(refusal, refusalText);
    return false;
  }
  net.clearError();
  return true;
}

// ---- results ----

int TMysqlResult::fieldIndex(std::string_view name, bool exact) const {
  const uint32_t count = fieldCount();
  for (uint32_t i = 0; i < count; ++i) {
    const std::string& f = field(i)->name;
    if (exact ? f == name
              : f.size() == name.size() &&
                    std::equal(f.begin(), f.end(), name.begin(),
                               [](char a, char b) { return asciiUpper(a) == asciiUpper(b); })) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// ---- public interface ----

TMysqlClient::TMysqlClient() : TMysqlClient(std::unique_ptr<TMysqlVio>()) {}
TMysqlClient::TMysqlClient(std::unique_ptr<TMysqlVio> transport)
    : d_(std::make_unique<State>(std::move(transport))) {}
TMysqlClient::~TMysqlClient() { d_->closeTransport(); }

void TMysqlClient::setHost(const std::string& host) {
  d_->hostGiven = true;
  d_->change(d_->host, host);
}

void TMysqlClient::setUser(const std::string& v) { d_->change(d_->user, v); }
void TMysqlClient::setPassword(const std::string& v) { d_->change(d_->password, v); }
void TMysqlClient::setPort(uint32_t v) { d_->change(d_->port, v); }
void TMysqlClient::setCompression(bool on) { d_->change(d_->compression, on); }
void TMysqlClient::setLocalCompression(bool on) { d_->change(d_->localCompression, on); }
void TMysqlClient::setSocket(const std::string& path) { d_->change(d_->socketPath, path); }
void TMysqlClient::setUseTLS(bool on) { d_->change(d_->useTLS, on); }
void TMysqlClient::setCertFile(const std::string& v) {
  d_->change(d_->tls.certFile, v, d_->useTLS);
}
void TMysqlClient::setKeyFile(const std::string& v) { d_->change(d_->tls.keyFile, v, d_->useTLS); }
void TMysqlClient::setCipher(const std::string& v) { d_->change(d_->tls.cipher, v, d_->useTLS); }
void TMysqlClient::setCAFile(const std::string& v) { d_->change(d_->tls.caFile, v, d_->useTLS); }
void TMysqlClient::setCAPath(const std::string& v) { d_->change(d_->tls.caPath, v, d_->useTLS); }
void TMysqlClient::setConnectTimeout(uint32_t seconds) { d_->connectTimeout = seconds; }
void TMysqlClient::setReconnect(bool on) { d_->reconnect = on; }
void TMysqlClient::setAllowOldPasswords(bool on) { d_->allowOldPasswords = on; }
void TMysqlClient::setPingBeforeQuery(bool on) { d_->pingBeforeQuery = on; }
void TMysqlClient::setReadTimeout(uint32_t seconds) { d_->net.vio().setReadTimeout(seconds); }

bool TMysqlClient::setDatabase(const std::string& database) {
  d_->database = database;
  return !d_->net.isOpen() || SelectDatabase(database);
}

const std::string& TMysqlClient::host() const { return d_->host; }
const std::string& TMysqlClient::user() const { return d_->user; }
uint32_t TMysqlClient::port() const { return d_->port; }
const std::string& TMysqlClient::database() const { return d_->database; }
uint32_t TMysqlClient::connectTimeout() const { return d_->connectTimeout; }
bool TMysqlClient::compression() const { return d_->compression; }
bool TMysqlClient::useTLS() const { return d_->useTLS; }

bool TMysqlClient::Connect() {
  try {
    return d_->connect();
  } catch (const std::bad_alloc&) {
    d_->closeTransport();
    d_->fail(CR_OUT_OF_MEMORY);
    return false;
  }
}

bool TMysqlClient::Query(std::string_view sql, std::unique_ptr<TMysqlResult>& result) {
  result.reset();
  State& d = *d_;
  try {
    if (d.reconnect && !(d.pingBeforeQuery ? Ping() : d.checkSession())) return false;
    d.runningQuery = sql;
    const bool inTransaction = d.serverStatus & kStatusInTrans;
    bool ok = d.sendCommand(kComQuery, sql, d.reconnect, true) && d.readQueryResult(result);
    if (!ok && d.refusedByNode(sql, inTransaction)) {
      // A cluster node that is not part of the primary component (or still joining)
      // refuses every statement: the session moves on to the next server of the list.
      // The refused statement did not run, so outside a transaction it goes again
      // there; inside one it fails, and the server has dropped the transaction.
      d.lostSession = true;
      d.closeTransport();
      if (!inTransaction && d.reconnect) {
        d.status = 0;
        result.reset();
        ok = d.sendCommand(kComQuery, sql, false, true) && d.readQueryResult(result);
      }
    }
    d.runningQuery = {};
    if (!ok) d.status = 0;
    return ok && d.net.errorNumber() == 0;
  } catch (const std::bad_alloc&) {
    d.runningQuery = {};
    result.reset();
    d.closeTransport();
    d.fail(CR_OUT_OF_MEMORY);
    return false;
  }
}

bool TMysqlClient::SelectDatabase(const std::string& database) {
  State& d = *d_;
  if (!d.sendCommand(kComInitDb, database, d.reconnect, false)) return false;
  if (d.reply[0] != 0) return d.malformed();  // only an OK (or an error) answers it
  if (!d.readOk(d.reply, d.replyLength)) return false;
  d.database = database;
  return true;
}

bool TMysqlClient::Ping() {
  State& d = *d_;
  if (!d.sendCommand(kComPing, {}, true, false)) return false;
  if (d.reply[0] != 0) return d.malformed();  // only an OK (or an error) answers it
  return d.readOk(d.reply, d.replyLength);
}

void TMysqlClient::Close() {
  State& d = *d_;
  d.clearSession();
  if (d.net.isOpen()) {
    const bool reconnect = d.reconnect;
    d.reconnect = false;
    d.sendCommand(kComQuit, {}, false, true);
    d.reconnect = reconnect;
    d.closeTransport();  // also drops the field descriptions
  }
}

bool TMysqlClient::connected() const { return d_->net.isOpen(); }
uint32_t TMysqlClient::errorNumber() const { return d_->net.errorNumber(); }
const std::string& TMysqlClient::errorMessage() const { return d_->net.errorMessage(); }
const std::string& TMysqlClient::sqlState() const { return d_->net.sqlState(); }
uint64_t TMysqlClient::affectedRows() const { return d_->affectedRows; }
uint64_t TMysqlClient::insertId() const { return d_->insertId; }
uint32_t TMysqlClient::warningCount() const { return d_->warningCount; }
uint32_t TMysqlClient::serverStatus() const { return d_->serverStatus; }
bool TMysqlClient::noBackslashEscapes() const {
  return d_->net.isOpen() && (d_->serverStatus & kStatusNoBackslashEscapes);
}
uint32_t TMysqlClient::serverCapabilities() const { return d_->serverCaps; }
uint32_t TMysqlClient::clientCapabilities() const { return d_->clientFlags; }
uint32_t TMysqlClient::threadId() const { return d_->threadId; }
const std::string& TMysqlClient::serverVersion() const { return d_->serverVersion; }
const std::string& TMysqlClient::info() const { return d_->info; }
size_t TMysqlClient::packetBufferSize() const { return d_->net.bufferSize(); }

}  // namespace kestrix::dm

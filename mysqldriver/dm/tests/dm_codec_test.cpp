// Wire codec, scrambles and error texts of the protocol client.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "uMysqlErrors.h"
#include "uMysqlHost.h"
#include "uMysqlNet.h"
#include "uMysqlNewPassword.h"
#include "umysqlsha1.h"

namespace kestrix::dm {
namespace {

// Builds a byte string from ints. Each value is cast to char, so values 128 to 255 become the
// single byte with that value.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// One length-coded number case. consumed is how many input bytes the number takes, and why names
// the case in the trace.
struct LcbCase {
  std::string in;
  uint64_t value;
  bool isNull;
  size_t consumed;
  const char* why;
};

// The first byte picks the form: 0 to 250 is the value itself, 251 is NULL, and 252, 253 and 254
// are followed by 2, 3 and 8 little-endian bytes. E.g. {252, 0x34, 0x12} reads 0x1234 and consumes
// 3 bytes.
const LcbCase kLcbCases[] = {
    {bytes({0}), 0, false, 1, "zero"},
    {bytes({250}), 250, false, 1, "largest one-byte value"},
    {bytes({251}), 0, true, 1, "NULL marker"},
    {bytes({252, 0x34, 0x12}), 0x1234, false, 3, "two bytes"},
    {bytes({253, 0x56, 0x34, 0x12}), 0x123456, false, 4, "three bytes"},
    {bytes({254, 1, 2, 3, 4, 5, 6, 7, 0x80}), 0x8007060504030201ull, false, 9,
     "eight bytes, top bit"},
    {bytes({254, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), ~0ull, false, 9, "largest"},
    {bytes({5, 99}), 5, false, 1, "trailing byte is not consumed"},
};

TEST(DmCodec, LengthCodedNumbers) {
  for (const auto& c : kLcbCases) {
    SCOPED_TRACE(c.why);
    TWireReader r(c.in);
    uint64_t v = 0;
    bool isNull = false;
    ASSERT_TRUE(r.lengthCoded(v, isNull));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(isNull, c.isNull);
    // Consumption is measured as input size minus what the reader has left, so the last case
    // proves that the trailing 99 stays unread.
    EXPECT_EQ(c.in.size() - r.remaining(), c.consumed);
    // Every shorter prefix of the encoded number fails and consumes nothing.
    for (size_t len = 0; len < c.consumed; ++len) {
      TWireReader p(std::string_view(c.in).substr(0, len));
      EXPECT_FALSE(p.lengthCoded(v, isNull)) << "prefix " << len;
      EXPECT_EQ(p.remaining(), len);
    }
  }
  uint64_t v = 0;
  bool isNull = false;
  // A first byte of 255 is rejected even when bytes follow it.
  EXPECT_FALSE(TWireReader(bytes({255, 1, 2})).lengthCoded(v, isNull)) << "255 is not a length";
}

struct LcsCase {
  std::string in;
  std::string value;
  bool isNull;
  const char* why;
};

TEST(DmCodec, LengthCodedStrings) {
  // 300 is 0x012C, above 250, so its length takes the two-byte form {252, 0x2C, 0x01}.
  const std::string big(300, 'q');
  const LcsCase cases[] = {
      {bytes({0}), "", false, "empty string"},
      {bytes({251}), "", true, "NULL"},
      {bytes({3}) + "abc", "abc", false, "short"},
      {bytes({252, 0x2C, 0x01}) + big, big, false, "two-byte length"},
      {bytes({2, 0, 'x'}), std::string("\0x", 2), false, "binary with NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string_view out;
    bool isNull = false;
    TWireReader r(c.in);
    ASSERT_TRUE(r.lengthCodedString(out, isNull));
    // The comparison covers the whole view, so the binary case's embedded NUL must be kept.
    EXPECT_EQ(out, c.value);
    EXPECT_EQ(isNull, c.isNull);
    EXPECT_EQ(r.remaining(), 0u);
    // Unlike a number, a string also needs its payload, so every prefix of the full input fails
    // and consumes nothing.
    for (size_t len = 0; len < c.in.size(); ++len) {
      TWireReader p(std::string_view(c.in).substr(0, len));
      EXPECT_FALSE(p.lengthCodedString(out, isNull)) << "prefix " << len;
      EXPECT_EQ(p.remaining(), len);
    }
  }
  // Lengths far beyond the packet (overflow rows).
  for (const std::string& in : {bytes({254, 0, 0, 0, 0, 0, 0, 0, 0x80, 'a'}),
                                bytes({254, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                                bytes({253, 0xFF, 0xFF, 0xFF, 'a', 'b'})}) {
    std::string_view out;
    bool isNull = false;
    // Each input declares more bytes than follow, including lengths near 2^63 and 2^64 - 1, and
    // each must fail.
    EXPECT_FALSE(TWireReader(in).lengthCodedString(out, isNull));
  }
}

TEST(DmCodec, FixedFieldsAndNulStrings) {
  // Four little-endian bytes 0x12345678, then "hi" with its NUL, then one byte 7.
  const std::string in = bytes({0x78, 0x56, 0x34, 0x12, 'h', 'i', 0, 7});
  TWireReader r(in);
  uint64_t v = 0;
  std::string_view s;
  ASSERT_TRUE(r.uint(4, v));
  EXPECT_EQ(v, 0x12345678u);
  ASSERT_TRUE(r.nulString(s));
  EXPECT_EQ(s, "hi");
  // Failed reads do not advance. After the failing uint(2), nulString and skip(2), the single byte
  // 7 is still there for uint(1).
  EXPECT_FALSE(r.uint(2, v)) << "only one byte left";
  EXPECT_FALSE(r.nulString(s)) << "no NUL left";
  EXPECT_FALSE(r.skip(2));
  EXPECT_TRUE(r.uint(1, v));
  EXPECT_EQ(v, 7u);
  uint8_t b = 0;
  // Nothing is left, so even a one-byte read fails.
  EXPECT_FALSE(r.u8(b));
}

// A reference digest from OpenSSL, returned as the 20 raw bytes, to check the driver's own code
// against.
std::string sha1(const std::string& s) {
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return std::string(reinterpret_cast<char*>(d), sizeof d);
}

// XORs byte by byte over the length of a; b must be at least as long as a.
std::string xorStrings(const std::string& a, const std::string& b) {
  std::string r(a);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(r[i] ^ b[i]);
  return r;
}

// Our SHA-1 against the FIPS 180-1 examples and OpenSSL's, around the block edges.
TEST(DmSha1, MatchesTheStandardAndOpenSsl) {
  // Lowercase hex, two digits per byte with the high nibble first, for comparison with the
  // published digests.
  auto hex = [](const TSha1Digest& d) {
    std::string out;
    for (uint8_t b : d) out += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
    return out;
  };
  EXPECT_EQ(hex(kestrix::dm::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The two-argument form hashes the concatenation of its parts, as the loop below checks against
  // OpenSSL.
  EXPECT_EQ(hex(kestrix::dm::sha1("abcdbcdecdefdefgefghfghighijhi", "jkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(hex(kestrix::dm::sha1(std::string(1000000, 'a'))),
            "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(hex(kestrix::dm::sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // SHA-1 works in 64-byte blocks and its padding needs 9 bytes. So 55, 56 and 57 straddle the
  // largest length that fits in one block, and 63, 64, 65, 119, 120 and 128 sit around block ends.
  for (size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    std::string text;
    // Gives varied bytes: i * 7 + 3 wraps past 255 in the char cast.
    for (size_t i = 0; i < n; ++i) text += static_cast<char>(i * 7 + 3);
    // Splitting at n / 3 puts the part boundary away from the block boundary; e.g. n = 65 hashes
    // 21 bytes and then 44.
    EXPECT_EQ(asView(kestrix::dm::sha1(text.substr(0, n / 3), text.substr(n / 3))), sha1(text))
        << n;
  }
}

TEST(DmScramble, Answer41MatchesIndependentSha1) {
  const std::string scramble = "abcdefghij0123456789";
  for (const std::string pw : {"secret", "pass word", "\xC3\xA9t\xC3\xA9"}) {
    const std::string stage1 = sha1(pw);
    // The expected answer is SHA1(scramble + SHA1(SHA1(pw))) XOR SHA1(pw), built only from
    // OpenSSL's SHA-1.
    const std::string expected = xorStrings(sha1(scramble + sha1(stage1)), stage1);
    EXPECT_EQ(scramble41(pw, scramble), expected) << pw;
  }
  // An empty password answers with nothing at all, not with 20 bytes.
  EXPECT_EQ(scramble41("", scramble), "");
}

TEST(DmScramble, OldHashPublishedValues) {
  // Values of the server's OLD_PASSWORD(), as published and as MariaDB prints them.
  const struct {
    const char* pw;
    uint32_t h1, h2;
  } cases[] = {
      {"mypass", 0x6f8c114b, 0x58f2ce9e},
      {"password", 0x5d2e1939, 0x3cc5ef67},
      {"pass word", 0x5d2e1939, 0x3cc5ef67},  // spaces are skipped
      {"\tpass word ", 0x5d2e1939, 0x3cc5ef67},
  };
  for (const auto& c : cases) {
    // hashOldPassword returns the two 32-bit halves as a pair. The cases with a tab and with
    // spaces hash the same as "password".
    EXPECT_EQ(hashOldPassword(c.pw), std::make_pair(c.h1, c.h2)) << c.pw;
  }
}

TEST(DmScramble, OldScramble) {
  // Hand-checked with an independent implementation of the published algorithm.
  EXPECT_EQ(scrambleOld("mypass", "12345678"), "PXKIKZLO");
  EXPECT_EQ(scrambleOld("password", "abcdefgh"), "L^]ZDSEU");
  EXPECT_EQ(scrambleOld("", "abcdefgh"), "");
  // Even a one-letter password yields 8 characters, one per byte of the 8-byte seed.
  const std::string s = scrambleOld("x", "ABCDEFGH");
  EXPECT_EQ(s.size(), 8u);
}

TEST(DmScramble, SecondRoundOf410) {
  // A 24-byte request: 4 leading bytes, then 20 bytes used in the second round.
  std::string request = "abcd";
  for (int i = 0; i < 20; ++i) request += static_cast<char>(i * 7 + 1);
  const std::string pw = "my pass";
  // stage1 is hashed from "mypass" while the password is "my pass", so the test expects spaces to
  // be dropped first. The answer is stage1 XOR bytes 4 to 23 of the request XOR SHA1(first 4 bytes
  // + stage1).
  const std::string stage1 = sha1("mypass");
  const std::string key = sha1(request.substr(0, 4) + stage1);
  EXPECT_EQ(answer410SecondRound(pw, request),
            xorStrings(xorStrings(stage1, request.substr(4)), key));
  // With '*' as its first byte, the request asks for the old form instead.
  request[0] = '*';
  const std::string old = answer410SecondRound(pw, request);
  ASSERT_EQ(old.size(), 20u);
  EXPECT_EQ(old.substr(8), std::string(12, '\0')) << "8-byte old scramble, zero padded";
}

TEST(DmErrors, TableTexts) {
  const struct {
    uint32_t code;
    std::string text;
  } cases[] = {
      {2000, "Unknown MySQL error"},
      {2006, "MySQL server has gone away"},
      {2008, "MySQL client run out of memory"},
      {2013, "Lost connection to MySQL server during query"},
      {2014, "Commands out of sync;  You can't run this command now"},
      {2020, "Got packet bigger than 'max_allowed_packet'"},
  };
  // Codes without arguments map to fixed texts.
  for (const auto& c : cases) EXPECT_EQ(formatClientError(c.code), c.text);
  EXPECT_EQ(formatClientError(2007, 11, 10),
            "Protocol mismatch. Server Version = 11 Client Version = 10");
  const std::string longHost(100, 'h');
  // A 100-character host appears cut to its first 64 characters.
  EXPECT_EQ(formatClientError(2003, longHost.c_str(), 111),
            "Can't connect to MySQL server on '" + std::string(64, 'h') + "' (111)");
  EXPECT_EQ(formatClientError(2005, "db.invalid", -2),
            "Unknown MySQL Server Host 'db.invalid' (-2)");
  // Code 2021 has an empty template.
  EXPECT_STREQ(clientErrorTemplate(2021), "");
  // Whatever the argument's length, the formatted text stays within kMaxErrorText.
  EXPECT_LE(formatClientError(EE_READ, std::string(500, 'f').c_str(), 5).size(), kMaxErrorText);
}

// A Unix-domain socket file that exists while the object lives.
class SocketFile {
 public:
  // The process id in the name keeps concurrent test runs from sharing one socket file.
  SocketFile() {
    path_ = (std::filesystem::temp_directory_path() /
             ("dm_endpoint_" + std::to_string(getpid()) + ".sock"))
                .string();
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path_.c_str(), path_.size() + 1);
    // A file left over from an earlier run would make bind fail, so it is removed first.
    unlink(path_.c_str());
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~SocketFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(DmEndpoint, LocalhostMeansTheSocketOtherHostsTcp) {
  SocketFile sock;
  const std::string here = sock.path();
  const std::string missing = here + ".missing";
  struct Case {
    const char* why;
    std::string host;
    uint32_t port;
    std::string socket;       // explicit socket path
    const char* environment;  // MYSQL_UNIX_PORT
    std::string target;
  } cases[] = {
      {"a path as host is the socket", "/run/x.sock", 3306, "", nullptr, "/run/x.sock"},
      {"a path as host wins over an explicit socket", "/a.sock", 3306, here, nullptr, "/a.sock"},
      {"localhost with an explicit socket", "localhost", 3306, here, nullptr, here},
      {"an explicit socket holds with any port", "localhost", 3310, missing, nullptr, missing},
      {"localhost, socket from the environment", "localhost", 3306, "", here.c_str(), here},
      {"any case, and no host at all, is localhost", "LocalHost", 3306, "", here.c_str(), here},
      {"no host", "", 3306, "", here.c_str(), here},
      {"port 0 is the default port", "localhost", 0, "", here.c_str(), here},
      {"a port of its own names a TCP server", "localhost", 3310, "", here.c_str(), "localhost"},
      {"no socket file there: TCP as before", "localhost", 3306, "", missing.c_str(), "localhost"},
      {"an environment value that is no path is ignored", "localhost", 3306, "", "3306",
       "localhost"},
      {"no host: TCP to localhost", "", 3306, "", missing.c_str(), "localhost"},
      {"a loopback address stays TCP", "127.0.0.1", 3306, here, here.c_str(), "127.0.0.1"},
      {"a remote host stays TCP", "db.example", 3306, here, here.c_str(), "db.example"},
      {"a name that only begins like localhost", "localhost2", 3306, here, nullptr, "localhost2"},
  };
  for (const Case& c : cases) {
    // chooseEndpoint takes the host, the port, an explicit socket path and the MYSQL_UNIX_PORT
    // value; `missing` is a path where no file exists.
    const TMysqlEndpoint e = chooseEndpoint(c.host, c.port, c.socket, c.environment);
    EXPECT_EQ(e.target, c.target) << c.why;
    // A target starting with '/' is a socket; anything else names a TCP host.
    EXPECT_EQ(e.isSocket(), c.target[0] == '/') << c.why;
    // The port is passed through unchanged in every case, even when a socket is chosen.
    EXPECT_EQ(e.port, c.port) << c.why;
  }
}

}  // namespace
}  // namespace kestrix::dm

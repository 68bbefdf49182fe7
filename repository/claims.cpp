#include "claims.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <variant>

#include "error.h"

namespace vlt {
namespace {

// Statements. Each decision is one write of one row by its primary key: on Galera the
// write set carries that key, certification orders conflicting writes of different
// nodes, and exactly one of them commits; the others fail at COMMIT (1213) or, when the
// node retries an autocommit statement itself, run again and find their condition
// false. Success is read only from the affected-row count of a statement that did not
// fail, that is after its commit.
constexpr const char* kInsert =
    "insert into WF_CLAIM (KIND, CLAIM_KEY, OWNER, EXPIRES, STATE) values (:1,:2,:3,:4,:5)";
// Takes over only an unfinished claim that has expired; the new expiry lies in the
// future and the condition asks for one in the past, so a won takeover always changes
// the row (MySQL counts changed rows only).
constexpr const char* kTakeOver =
    "update WF_CLAIM set OWNER = :1, EXPIRES = :2 where KIND = :3 and CLAIM_KEY = :4 and "
    "STATE = 'RUN' and EXPIRES < :5";
// claimFor's takeover: any claim whose lifetime has passed, finished or not.
constexpr const char* kTakeOverAny =
    "update WF_CLAIM set OWNER = :1, EXPIRES = :2, STATE = 'FIN' where KIND = :3 and "
    "CLAIM_KEY = :4 and EXPIRES < :5";
constexpr const char* kAdopt =
    "update WF_CLAIM set OWNER = :1, EXPIRES = :2 where KIND = :3 and CLAIM_KEY = :4 and "
    "OWNER = :5";
constexpr const char* kDrop =
    "delete from WF_CLAIM where KIND = :1 and CLAIM_KEY = :2 and OWNER = :3";
constexpr const char* kRenew =
    "update WF_CLAIM set EXPIRES = :1 where KIND = :2 and CLAIM_KEY = :3 and OWNER = :4 and "
    "STATE = 'RUN'";
constexpr const char* kRelease =
    "delete from WF_CLAIM where KIND = :1 and CLAIM_KEY = :2 and OWNER = :3 and STATE = 'RUN'";
constexpr const char* kInsertBoth =
    "insert into WF_CLAIM (KIND, CLAIM_KEY, OWNER, EXPIRES, STATE) values (:1,:2,:5,:6,'RUN'), "
    "(:3,:4,:5,:6,'RUN')";
constexpr const char* kFinishBoth =
    "update WF_CLAIM set STATE = 'FIN' where OWNER = :5 and STATE = 'RUN' and ((KIND = :1 and "
    "CLAIM_KEY = :2) or (KIND = :3 and CLAIM_KEY = :4))";
constexpr const char* kFinish =
    "update WF_CLAIM set STATE = 'FIN' where KIND = :1 and CLAIM_KEY = :2 and OWNER = :3 and "
    "STATE = 'RUN'";
constexpr const char* kRead =
    "select OWNER, STATE from WF_CLAIM where KIND = :1 and CLAIM_KEY = :2";
constexpr const char* kPurge = "delete from WF_CLAIM where KIND = :1 and EXPIRES < :2";

}  // namespace

// SHA-256 (FIPS 180-4), so that the programs need no crypto library for claim keys.
std::string hexSha256(std::string_view text) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string m(text);
  const uint64_t bits = static_cast<uint64_t>(text.size()) * 8;
  m += static_cast<char>(0x80);
  while (m.size() % 64 != 56) m += '\0';
  for (int i = 7; i >= 0; --i) m += static_cast<char>((bits >> (i * 8)) & 0xff);
  const auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t block = 0; block < m.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int b = 0; b < 4; ++b) {
        w[i] = (w[i] << 8) | static_cast<unsigned char>(m[block + static_cast<size_t>(i * 4 + b)]);
      }
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint32_t v : h) {
    for (int i = 28; i >= 0; i -= 4) out += kHex[(v >> i) & 15];
  }
  return out;
}

namespace {

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Strict: an even number of lower-case hex digits, nothing else.
std::optional<std::string> unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace

std::vector<std::string> handoverEnvironment(const Handover& h) {
  std::vector<std::string> env = {std::string(kHandoverKind) + "=" + h.kind,
                                  std::string(kHandoverKey) + "=" + hex(h.key),
                                  std::string(kHandoverOwner) + "=" + hex(h.owner)};
  if (!h.alsoKind.empty()) {
    env.push_back(std::string(kHandoverAlsoKind) + "=" + h.alsoKind);
    env.push_back(std::string(kHandoverAlsoKey) + "=" + hex(h.alsoKey));
  }
  return env;
}

std::vector<std::string> agentRunEnvironment(std::string_view why, std::chrono::seconds ttl) {
  return {std::string(kAgentRunEnv) + "=" + std::string(why),
          std::string(kClaimSecondsEnv) + "=" + std::to_string(ttl.count())};
}

std::string requestEnvironment(const RequestValues& r) {
  std::string env = std::string(kRequestEnv) + "=";
  const std::optional<std::string> fields[] = {r.process, r.instance, r.custom, r.claimKey,
                                               r.claimOwner};
  for (const auto& field : fields) {
    if (&field != fields) env += ':';
    // Appended piece by piece: GCC 12 sees an overlapping copy in "x" + text.
    if (field) {
      env += 'x';
      env += hex(*field);
    } else {
      env += '-';
    }
  }
  return env;
}

std::optional<RequestValues> requestFromEnvironment(std::string* error) {
  const char* text = std::getenv(kRequestEnv);
  std::string_view rest = text != nullptr ? text : "";
  constexpr int kFields = 5;
  std::optional<std::string> values[kFields];
  bool good = text != nullptr;
  for (int i = 0; i < kFields && good; ++i) {
    const size_t end = i + 1 < kFields ? rest.find(':') : rest.size();
    const std::string_view field = rest.substr(0, end);
    if (end == std::string_view::npos || field.empty()) {
      good = false;
    } else if (field != "-") {
      values[i] = field[0] == 'x' ? unhex(field.substr(1)) : std::nullopt;
      good = values[i].has_value();
    }
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
  }
  // The claim's key and owner are never NULL nor empty.
  good = good && values[3] && !values[3]->empty() && values[4] && !values[4]->empty();
  if (!good) {
    *error = "The request handed over by the agent is missing or malformed; the run is refused.";
    return std::nullopt;
  }
  return RequestValues{values[0], values[1], values[2], *values[3], *values[4]};
}

void forgetAgentEnvironment() {
  for (const char* name : {kHandoverKind, kHandoverKey, kHandoverOwner, kHandoverAlsoKind,
                           kHandoverAlsoKey, kClaimSecondsEnv, kAgentRunEnv, kRequestEnv}) {
    unsetenv(name);
  }
}

bool finishHandover(Claims& claims, const Handover& h) {
  if (h.alsoKind.empty()) return claims.finish(h.kind, h.key, h.owner);
  const int64_t finished = claims.finishBoth(h.kind, h.key, h.alsoKind, h.alsoKey, h.owner);
  if (finished == 2) return true;
  // Neither is spent without the other.
  if (finished == 1) dropHandover(claims, h);
  return false;
}

void dropHandover(Claims& claims, const Handover& h) {
  claims.drop(h.kind, h.key, h.owner);
  if (!h.alsoKind.empty()) claims.drop(h.alsoKind, h.alsoKey, h.owner);
}

void releaseHandover(Claims& claims, const Handover& h) {
  if (!h.alsoKind.empty()) claims.release(h.alsoKind, h.alsoKey, h.owner);
  claims.release(h.kind, h.key, h.owner);
}

std::optional<Handover> handoverFromEnvironment(std::string* error) {
  const char* kind = std::getenv(kHandoverKind);
  if (kind == nullptr || *kind == '\0') return std::nullopt;
  const char* key = std::getenv(kHandoverKey);
  const char* owner = std::getenv(kHandoverOwner);
  const auto k = unhex(key ? key : "");
  const auto o = unhex(owner ? owner : "");
  const char* alsoKind = std::getenv(kHandoverAlsoKind);
  const char* alsoKey = std::getenv(kHandoverAlsoKey);
  const bool also = alsoKind != nullptr && *alsoKind != '\0';
  const auto a = unhex(alsoKey ? alsoKey : "");
  if (std::string_view(kind).size() > 16 || !k || k->empty() || !o || o->empty() ||
      (also && (std::string_view(alsoKind).size() > 16 || !a || a->empty()))) {
    *error = "The claim handed over by the agent is malformed; the run is refused.";
    return std::nullopt;
  }
  return Handover{kind, *k, *o, also ? alsoKind : "", also ? *a : ""};
}

std::string claimKey(std::string_view key) {
  // Keys come from outside (request values, Message-IDs): only short printable ASCII
  // is stored as it is; anything else by its hash, so that no byte can fail the insert.
  const bool plain = key.size() <= kMaxClaimKey && std::all_of(key.begin(), key.end(), [](char c) {
                       return c >= 0x20 && c <= 0x7e;
                     });
  if (plain) return std::string(key);
  return "sha256:" + hexSha256(key);
}

dbx::DateTime utcNow(std::chrono::seconds offset) {
  const auto now = std::chrono::system_clock::now() + offset;
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

std::string claimOwner(std::string_view role) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string owner = std::string(role) + "@" + host + ":" + std::to_string(getpid()) + ":" +
                      std::to_string(std::time(nullptr));
  return owner.substr(0, 128);
}

bool isCommitConflict(std::string_view message) {
  return message.find("\"1213\"") != std::string_view::npos ||
         message.find("Deadlock found") != std::string_view::npos ||
         message.find("WSREP detected deadlock") != std::string_view::npos ||
         message.find("wsrep aborted transaction") != std::string_view::npos;
}

Claims::Claims(dbx::Connection& connection) : query_(connection) {}

int64_t Claims::exec() {
  try {
    const int64_t affected = query_.execSql();
    query_.close();
    error_.clear();
    return affected;
  } catch (const dbx::Error& e) {
    query_.close();
    error_ = e.message();
    return -1;
  }
}

int64_t Claims::run(const char* sql, std::initializer_list<Bound> values) {
  try {
    query_.setSql(sql);
    int n = 0;
    for (const Bound& v : values) {
      ++n;
      if (const auto* text = std::get_if<std::string_view>(&v)) {
        query_.bindString(n, *text);
      } else {
        query_.bindDateTime(n, std::get<dbx::DateTime>(v));
      }
    }
  } catch (const dbx::Error& e) {
    error_ = e.message();
    return -1;
  }
  return exec();
}

ClaimResult Claims::readState(std::string_view kind, const std::string& key) {
  ClaimResult result;
  try {
    query_.setSql(kRead);
    query_.bindString(1, kind);
    query_.bindString(2, key);
    query_.open();
    if (query_.eof()) {
      // The row that refused the insert is gone again (released meanwhile): nothing to
      // decide on now; the caller tries later.
      error_ = "the claim changed while it was read";
    } else {
      result.owner = query_.asString(0);
      const std::string state = query_.asString(1);
      // Unfinished: held by its owner, whether or not it has expired meanwhile (an
      // expired one that the takeover did not win was taken over by someone else).
      result.status = state == "FIN" ? ClaimStatus::Finished : ClaimStatus::Held;
      error_.clear();
    }
  } catch (const dbx::Error& e) {
    error_ = e.message();
  }
  query_.close();
  return result;
}

ClaimResult Claims::tryInsert(std::string_view kind, std::string_view rawKey,
                              std::string_view owner, std::chrono::seconds ttl) {
  if (run(kInsert, {kind, claimKey(rawKey), owner, utcNow(ttl), "RUN"}) == 1) {
    return {ClaimStatus::Claimed, std::string(owner)};
  }
  if (error_.empty()) error_ = "no row inserted";
  return {};
}

ClaimResult Claims::tryClaim(std::string_view kind, std::string_view rawKey, std::string_view owner,
                             std::chrono::seconds ttl) {
  const std::string key = claimKey(rawKey);
  const dbx::DateTime expires = utcNow(ttl);
  if (tryInsert(kind, key, owner, ttl).status == ClaimStatus::Claimed) {
    return {ClaimStatus::Claimed, std::string(owner)};
  }
  // The key exists (duplicate key), or another node's insert of it won certification:
  // either way only a takeover of an expired claim can still make it ours.
  if (run(kTakeOver, {owner, expires, kind, key, utcNow()}) == 1) {
    return {ClaimStatus::Claimed, std::string(owner)};
  }
  return readState(kind, key);
}

ClaimResult Claims::claimFor(std::string_view kind, std::string_view rawKey, std::string_view owner,
                             std::chrono::seconds ttl) {
  const std::string key = claimKey(rawKey);
  const dbx::DateTime expires = utcNow(ttl);
  if (run(kInsert, {kind, key, owner, expires, "FIN"}) == 1 ||
      run(kTakeOverAny, {owner, expires, kind, key, utcNow()}) == 1) {
    return {ClaimStatus::Claimed, std::string(owner)};
  }
  return readState(kind, key);
}

bool Claims::adopt(std::string_view kind, std::string_view rawKey, std::string_view owner,
                   std::string_view newOwner, std::chrono::seconds ttl) {
  return run(kAdopt, {newOwner, utcNow(ttl), kind, claimKey(rawKey), owner}) == 1;
}

bool Claims::drop(std::string_view kind, std::string_view rawKey, std::string_view owner) {
  return run(kDrop, {kind, claimKey(rawKey), owner}) == 1;
}

ClaimResult Claims::claimFinished(std::string_view kind, std::string_view rawKey,
                                  std::string_view owner) {
  const std::string key = claimKey(rawKey);
  if (run(kInsert, {kind, key, owner, utcNow(), "FIN"}) == 1) {
    return {ClaimStatus::Claimed, std::string(owner)};
  }
  return readState(kind, key);
}

bool Claims::renew(std::string_view kind, std::string_view rawKey, std::string_view owner,
                   std::chrono::seconds ttl) {
  const std::string key = claimKey(rawKey);
  const int64_t affected = run(kRenew, {utcNow(ttl), kind, key, owner});
  if (affected == 1) return true;
  if (affected < 0) return false;
  // Renewed within the same second: the row did not change and counts 0. Ask whether
  // the claim is still ours.
  const ClaimResult state = readState(kind, key);
  return state.status == ClaimStatus::Held && state.owner == owner;
}

bool Claims::release(std::string_view kind, std::string_view rawKey, std::string_view owner) {
  return run(kRelease, {kind, claimKey(rawKey), owner}) == 1;
}

bool Claims::tryInsertBoth(std::string_view kind, std::string_view rawKey,
                           std::string_view alsoKind, std::string_view alsoRawKey,
                           std::string_view owner, std::chrono::seconds ttl) {
  return run(kInsertBoth,
             {kind, claimKey(rawKey), alsoKind, claimKey(alsoRawKey), owner, utcNow(ttl)}) == 2;
}

int64_t Claims::finishBoth(std::string_view kind, std::string_view key, std::string_view alsoKind,
                           std::string_view alsoKey, std::string_view owner) {
  return run(kFinishBoth, {kind, claimKey(key), alsoKind, claimKey(alsoKey), owner});
}

bool Claims::finish(std::string_view kind, std::string_view rawKey, std::string_view owner) {
  return run(kFinish, {kind, claimKey(rawKey), owner}) == 1;
}

int64_t Claims::purge(std::string_view kind, std::chrono::seconds age) {
  const int64_t n = run(kPurge, {kind, utcNow(-age)});
  return n < 0 ? 0 : n;
}

}  // namespace vlt

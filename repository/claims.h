// Claims: exactly-once ownership of a thing (a request, an instance, a reply) among
// several agents and engines over one repository, also on a Galera cluster. A claim is
// one WF_CLAIM row keyed by (KIND, CLAIM_KEY) with an owner, an expiry and a state;
// every decision is one single-row write whose affected-row count (after its commit)
// says who won. No locks are taken. One Claims object per connection and thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "connection.h"
#include "datetime.h"
#include "query.h"

namespace vlt {

// Kinds in use. Any short text (up to 16 characters) serves as a kind.
// (An instance an engine walks is claimed in its own row: see the engine's ownership.h.)
inline constexpr std::string_view kClaimRequest = "REQ";  // integration request (claimFor)
inline constexpr std::string_view kClaimMessage = "MSG";  // a reply's Message-ID
inline constexpr std::string_view kClaimAnswer = "ANS";   // a reply's tag and first line

// Seconds a claim lives without renewal unless the settings say otherwise.
inline constexpr int kDefaultClaimSeconds = 300;
// Longest key stored as it is; longer keys (and keys that are not printable ASCII) are
// stored as "sha256:" and their hash.
inline constexpr size_t kMaxClaimKey = 255;

enum class ClaimStatus {
  Claimed,   // the caller owns the claim now
  Held,      // another owner holds it and it has not expired
  Finished,  // finished for good; nobody may claim it again
  Failed,    // the database could not decide (error text in Claims::lastError)
};

struct ClaimResult {
  ClaimStatus status = ClaimStatus::Failed;
  std::string owner;  // the holder's name for Held and Finished, when read
};

class Claims {
 public:
  // `connection` must outlive the object; statements run on it in autocommit mode
  // unless the caller has a transaction open (then they are part of it).
  explicit Claims(dbx::Connection& connection);

  // Claims (kind, key) for `owner` until now + ttl: inserts a new row, or takes over an
  // unfinished claim that has expired. Claimed only when the write took effect.
  ClaimResult tryClaim(std::string_view kind, std::string_view key, std::string_view owner,
                       std::chrono::seconds ttl);
  // Claims (kind, key) for `owner` as acted on, for the lifetime `ttl`: inserts a
  // finished claim that expires at now + ttl, or takes over one (finished or not) that
  // has expired. One statement when the key is new. Held or Finished when another owner
  // has it within its lifetime. For things that count as the same only within a
  // lifetime (requests: an equal request later is a new one).
  ClaimResult claimFor(std::string_view kind, std::string_view key, std::string_view owner,
                       std::chrono::seconds ttl);
  // Moves a claim of `owner` (finished or not, expired or not) to `newOwner` until now +
  // ttl: an engine taking over what its agent held when the agent ended. False when the
  // claim is no longer `owner`'s.
  bool adopt(std::string_view kind, std::string_view key, std::string_view owner,
             std::string_view newOwner, std::chrono::seconds ttl);
  // Deletes the caller's claim, finished or not (a claimFor whose action could not
  // start). False when there was none to delete.
  bool drop(std::string_view kind, std::string_view key, std::string_view owner);
  // Two new claims of one owner in one statement (both or neither): true when both are
  // the caller's now; false when either key exists or the statement was refused, and
  // nothing was written (the caller claims them one by one to learn more).
  bool tryInsertBoth(std::string_view kind, std::string_view key, std::string_view alsoKind,
                     std::string_view alsoKey, std::string_view owner, std::chrono::seconds ttl);
  // Inserts the claim already finished (a thing that must happen once: a reply acted on,
  // a spent tag). Claimed when this call made it; Finished or Held when it existed.
  ClaimResult claimFinished(std::string_view kind, std::string_view key, std::string_view owner);
  // Moves the expiry of the caller's unfinished claim to now + ttl. False when the
  // claim is no longer the caller's (taken over or gone) or the database failed.
  bool renew(std::string_view kind, std::string_view key, std::string_view owner,
             std::chrono::seconds ttl);
  // Deletes the caller's unfinished claim. False when there was none to delete.
  bool release(std::string_view kind, std::string_view key, std::string_view owner);
  // Marks the caller's claim finished for good. False when it was not the caller's.
  bool finish(std::string_view kind, std::string_view key, std::string_view owner);
  // Marks two claims of the caller finished in one statement; how many it finished
  // (2 when both were the caller's), -1 after a failure.
  int64_t finishBoth(std::string_view kind, std::string_view key, std::string_view alsoKind,
                     std::string_view alsoKey, std::string_view owner);
  // Deletes claims of `kind` (finished ones included) whose expiry lies more than
  // `age` in the past; the number deleted. For kinds whose finished claims may go.
  int64_t purge(std::string_view kind, std::chrono::seconds age);

  // The database's words for the last failure ("" after success).
  const std::string& lastError() const { return error_; }

 private:
  // The insert of tryClaim: Claimed, or Failed with lastError set (the key exists, or
  // the statement was refused).
  ClaimResult tryInsert(std::string_view kind, std::string_view key, std::string_view owner,
                        std::chrono::seconds ttl);
  // Runs the query; rows affected, or -1 with lastError set.
  int64_t exec();
  // Binds `values` to :1, :2, ... of `sql` and runs it as exec().
  using Bound = std::variant<std::string_view, dbx::DateTime>;
  int64_t run(const char* sql, std::initializer_list<Bound> values);
  ClaimResult readState(std::string_view kind, const std::string& key);

  dbx::Query query_;
  std::string error_;
};

// The key as stored: itself when it is printable ASCII of up to kMaxClaimKey bytes,
// else "sha256:" + the hex digest of its bytes.
std::string claimKey(std::string_view key);
// The current time in UTC as the claims store it (the servers' and hosts' time zones
// may differ; expiries are compared in UTC).
dbx::DateTime utcNow(std::chrono::seconds offset = std::chrono::seconds(0));
// A name for this process as an owner: role, "@", host name, ":", process id, ":",
// start time (so a restarted process with a reused id is another owner).
std::string claimOwner(std::string_view role);

// --- Hand-over: an agent starts an engine to act on a reply it has claimed; the engine
// finishes those claims when it takes the instance over. ---

// The claims the agent holds and hands to the engine through the environment: a
// reply's Message-ID and, with it, its answer; finished or given back together.
struct Handover {
  std::string kind;
  std::string key;  // as stored (see claimKey)
  std::string owner;
  std::string alsoKind = {};  // empty: no second claim
  std::string alsoKey = {};   // as stored
};

// Environment names of the hand-over; the key travels as hex digits, so any bytes pass.
inline constexpr const char* kHandoverKind = "VLT_CLAIM_KIND";
inline constexpr const char* kHandoverKey = "VLT_CLAIM_KEY";
inline constexpr const char* kHandoverOwner = "VLT_CLAIM_OWNER";
inline constexpr const char* kHandoverAlsoKind = "VLT_CLAIM_ALSO_KIND";
inline constexpr const char* kHandoverAlsoKey = "VLT_CLAIM_ALSO_KEY";
inline constexpr const char* kClaimSecondsEnv = "VLT_CLAIM_SECONDS";
// Why the agent started the engine: for an instance its pending scan found (the run
// gives way to another engine walking it), or for a request or a reply (the run waits
// for that engine).
inline constexpr const char* kAgentRunEnv = "VLT_AGENT_RUN";
inline constexpr std::string_view kAgentRunPending = "pending";
inline constexpr std::string_view kAgentRunRequest = "request";
inline constexpr std::string_view kAgentRunReply = "reply";

// The request of the interface table that an engine is started for (nullopt: NULL)
// with the agent's claim on it, handed to the engine so that it can take the claim over
// and delete the request itself when the agent ends before it says that it did.
struct RequestValues {
  std::optional<std::string> process, instance, custom;
  std::string claimKey;    // as stored (see claimKey)
  std::string claimOwner;  // the agent's name as the claim's owner
};
inline constexpr const char* kRequestEnv = "VLT_REQUEST";
// The "NAME=value" entry that hands `r` to an engine: each value as "-" for NULL or "x"
// and its bytes in hex, joined by ":" (the claim's key and owner never NULL nor empty).
std::string requestEnvironment(const RequestValues& r);
// The request in this process's environment; nullopt, with *error set, when it is
// missing or malformed.
std::optional<RequestValues> requestFromEnvironment(std::string* error);

// Removes every name above from this process's environment, once read, so that no
// program the engine starts (a Script node's, even another engine) takes them for its own.
void forgetAgentEnvironment();

// The "NAME=value" entries that hand `h` to an engine.
std::vector<std::string> handoverEnvironment(const Handover& h);
// The "NAME=value" entries that tell an engine why the agent started it and the claim
// lifetime (so that it need not read the setting).
std::vector<std::string> agentRunEnvironment(std::string_view why, std::chrono::seconds ttl);
// The hand-over in this process's environment: nullopt when there is none; sets *error
// (and returns nullopt) when it is malformed.
std::optional<Handover> handoverFromEnvironment(std::string* error);
// Finishes the hand-over's claims in one statement; true when each was still the
// owner's. When only one of two was, what is the owner's is dropped (the other claim's
// owner acts), and the answer is false.
bool finishHandover(Claims& claims, const Handover& h);
// Gives back what is still unfinished of the hand-over's claims.
void releaseHandover(Claims& claims, const Handover& h);
// Deletes what is still the owner's of the hand-over's claims, finished or not: they are
// unspent again.
void dropHandover(Claims& claims, const Handover& h);
// The SHA-256 digest of `bytes` as 64 lower-case hex digits.
std::string hexSha256(std::string_view bytes);
// True when a failed statement or COMMIT was refused by a write conflict that a retry
// of the whole transaction can overcome: error 1213 or Galera's deadlock/conflict text.
bool isCommitConflict(std::string_view message);

}  // namespace vlt

// Claims against a fresh repository in the private MariaDB through dbx and
// libkestrix.so: who wins a claim, expiry and takeover, finished claims, renewal and
// release, hostile and long keys, and many sessions racing for the same keys.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "claims.h"
#include "dm.h"
#include "procs.h"
#include "repotestdb.h"
#include "retry.h"
#include "testenv.h"

namespace vlt {
namespace {

using std::chrono::seconds;

// Connection values for the test server, naming the fresh database of one test.
ConnectionValues serverValues(const std::string& database) {
  const auto& s = test::mysqlServer();
  return {"MySQL", s.host + ":" + std::to_string(s.port), database, s.user, s.password};
}

// Each test opens dm_.VLT on its own fresh database, and claims_ works through that connection.
class ClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.ok()) << db_.error();
    const Status status = openConnection(dm_.VLT, serverValues(db_.name()));
    ASSERT_TRUE(status.ok()) << status.message();
  }
  // Returns the first column of the first row, or a marker text that distinguishes no row from a
  // NULL value in a failing assertion.
  std::string value(const std::string& sql) {
    const auto rows = db_.query(sql);
    return rows.empty() ? "<no row>" : rows[0][0].value_or("<NULL>");
  }
  // A request-kind claim for a lifetime in seconds. A negative lifetime writes a claim that has
  // already expired.
  ClaimStatus claim(const std::string& key, const std::string& owner, int ttl = 60) {
    return claims_.tryClaim(kClaimRequest, key, owner, seconds(ttl)).status;
  }

  test::RepoTestDb db_{"claims"};
  Tdm dm_;
  Claims claims_{dm_.VLT};
};

TEST_F(ClaimsTest, FirstClaimWinsAndOthersSeeItHeld) {
  EXPECT_EQ(claim("r1", "a"), ClaimStatus::Claimed);
  const ClaimResult other = claims_.tryClaim(kClaimRequest, "r1", "b", seconds(60));
  EXPECT_EQ(other.status, ClaimStatus::Held);
  EXPECT_EQ(other.owner, "a");
  // A second tryClaim by the same owner reports Held rather than renewing, so callers cannot
  // mistake a claim they already hold for a new one.
  EXPECT_EQ(claim("r1", "a"), ClaimStatus::Held)
      << "a claim is not taken twice, not even by its owner";
  EXPECT_EQ(claims_.tryClaim(kClaimMessage, "r1", "b", seconds(60)).status, ClaimStatus::Claimed)
      << "kinds are separate";
  EXPECT_EQ(value("select OWNER from WF_CLAIM where KIND='REQ' and CLAIM_KEY='r1'"), "a");
  // A claim taken by tryClaim is stored as RUN, and one taken by claimFor or finished is stored as
  // FIN, as the other tests read back.
  EXPECT_EQ(value("select STATE from WF_CLAIM where KIND='REQ' and CLAIM_KEY='r1'"), "RUN");
}

TEST_F(ClaimsTest, AnExpiredClaimIsTakenOverOnce) {
  // Expired thirty seconds ago when written, so the next claimant takes it over.
  EXPECT_EQ(claim("r1", "dead", -30), ClaimStatus::Claimed);
  EXPECT_EQ(claim("r1", "b"), ClaimStatus::Claimed) << "expired: taken over";
  EXPECT_EQ(claim("r1", "c"), ClaimStatus::Held) << "the takeover renewed it";
  // Once taken over, every operation by the former owner fails and the row stays b's.
  EXPECT_FALSE(claims_.renew(kClaimRequest, "r1", "dead", seconds(60))) << "no longer dead's";
  EXPECT_FALSE(claims_.release(kClaimRequest, "r1", "dead"));
  EXPECT_FALSE(claims_.finish(kClaimRequest, "r1", "dead"));
  EXPECT_EQ(value("select OWNER from WF_CLAIM where CLAIM_KEY='r1'"), "b");
}

TEST_F(ClaimsTest, AFinishedClaimNeverExpires) {
  EXPECT_EQ(claim("r1", "a", -30), ClaimStatus::Claimed);
  EXPECT_TRUE(claims_.finish(kClaimRequest, "r1", "a"));
  // A finished claim stays Finished for anyone, even after its expiry.
  EXPECT_EQ(claim("r1", "b"), ClaimStatus::Finished) << "expired, but finished for good";
  EXPECT_FALSE(claims_.renew(kClaimRequest, "r1", "a", seconds(60)));
  EXPECT_FALSE(claims_.release(kClaimRequest, "r1", "a")) << "a finished claim stays";
  EXPECT_FALSE(claims_.finish(kClaimRequest, "r1", "a")) << "finished once";

  EXPECT_EQ(claims_.claimFinished(kClaimMessage, "<m1@x>", "a").status, ClaimStatus::Claimed);
  // claimFinished writes a finished claim directly. A second owner sees it Finished, whether
  // asking through claimFinished or tryClaim.
  EXPECT_EQ(claims_.claimFinished(kClaimMessage, "<m1@x>", "b").status, ClaimStatus::Finished);
  EXPECT_EQ(claims_.tryClaim(kClaimMessage, "<m1@x>", "b", seconds(60)).status,
            ClaimStatus::Finished);
  EXPECT_EQ(claim("r2", "a"), ClaimStatus::Claimed);
  // It does not finish a running claim held by someone else.
  EXPECT_EQ(claims_.claimFinished(kClaimRequest, "r2", "b").status, ClaimStatus::Held)
      << "a running claim is not finished by another owner";
}

// A claim for a lifetime: acted on at once, nobody else's within the lifetime, anybody's
// after it, finished or not; dropped by its owner only.
TEST_F(ClaimsTest, AClaimForALifetimeIsTakenOnceWithinIt) {
  const auto claimFor = [&](const std::string& key, const std::string& owner, int ttl = 60) {
    return claims_.claimFor(kClaimRequest, key, owner, seconds(ttl)).status;
  };
  EXPECT_EQ(claimFor("r1", "a"), ClaimStatus::Claimed);
  EXPECT_EQ(value("select STATE from WF_CLAIM where CLAIM_KEY='r1'"), "FIN");
  EXPECT_EQ(claimFor("r1", "b"), ClaimStatus::Finished);
  EXPECT_EQ(claim("r1", "b"), ClaimStatus::Finished) << "nor taken as a running claim";
  // A lifetime claim whose lifetime has passed is free again, unlike a finished claim from finish.
  EXPECT_EQ(claimFor("r2", "dead", -30), ClaimStatus::Claimed);
  EXPECT_EQ(claimFor("r2", "b"), ClaimStatus::Claimed) << "its lifetime has passed";
  EXPECT_EQ(value("select OWNER from WF_CLAIM where CLAIM_KEY='r2'"), "b");
  EXPECT_EQ(claim("r3", "dead", -30), ClaimStatus::Claimed);
  EXPECT_EQ(claimFor("r3", "b"), ClaimStatus::Claimed) << "an expired running claim too";
  EXPECT_EQ(claim("r4", "a"), ClaimStatus::Claimed);
  // A running claim still within its lifetime blocks claimFor.
  EXPECT_EQ(claimFor("r4", "b"), ClaimStatus::Held) << "a running claim within its lifetime";
  EXPECT_FALSE(claims_.drop(kClaimRequest, "r1", "b")) << "not b's";
  EXPECT_TRUE(claims_.drop(kClaimRequest, "r1", "a"));
  EXPECT_EQ(claimFor("r1", "b"), ClaimStatus::Claimed) << "dropped: free again";
}

// A reply's two claims: taken in one statement when both are new, or neither is written;
// finished in one statement, which counts only what is still the owner's.
TEST_F(ClaimsTest, TwoClaimsAreTakenAndFinishedTogether) {
  EXPECT_TRUE(
      claims_.tryInsertBoth(kClaimMessage, "<m1@x>", kClaimAnswer, "sha256:a1", "a", seconds(60)));
  // group_concat ordered by KIND puts ANS before MSG, so the exact text checks both rows at once.
  EXPECT_EQ(value("select group_concat(KIND, STATE, OWNER order by KIND) from WF_CLAIM"),
            "ANSRUNa,MSGRUNa");
  EXPECT_FALSE(
      claims_.tryInsertBoth(kClaimMessage, "<m2@x>", kClaimAnswer, "sha256:a1", "b", seconds(60)))
      << "the answer is taken";
  // The failed insert of both leaves no half-written message claim behind.
  EXPECT_EQ(value("select count(*) from WF_CLAIM where CLAIM_KEY = '<m2@x>'"), "0")
      << "neither is written";
  // finishBoth returns the rows it changed: 0 for a stranger, 2 for the owner, then 0 once both
  // are finished.
  EXPECT_EQ(claims_.finishBoth(kClaimMessage, "<m1@x>", kClaimAnswer, "sha256:a1", "b"), 0);
  EXPECT_EQ(claims_.finishBoth(kClaimMessage, "<m1@x>", kClaimAnswer, "sha256:a1", "a"), 2);
  EXPECT_EQ(claims_.finishBoth(kClaimMessage, "<m1@x>", kClaimAnswer, "sha256:a1", "a"), 0)
      << "finished once";

  // Only one of the two is still the owner's: finishHandover spends neither.
  EXPECT_TRUE(
      claims_.tryInsertBoth(kClaimMessage, "<m3@x>", kClaimAnswer, "sha256:a3", "a", seconds(-30)));
  // Both claims were inserted already expired, so b takes over the answer claim and a holds only
  // the message claim.
  EXPECT_EQ(claims_.tryClaim(kClaimAnswer, "sha256:a3", "b", seconds(60)).status,
            ClaimStatus::Claimed)
      << "expired: taken over";
  // With the answer no longer a's, the handover fails, and the text below shows the message claim
  // gone and b's answer still running.
  EXPECT_FALSE(finishHandover(claims_, {std::string(kClaimMessage), "<m3@x>", "a",
                                        std::string(kClaimAnswer), "sha256:a3"}));
  EXPECT_EQ(value("select group_concat(KIND, STATE, OWNER) from WF_CLAIM where CLAIM_KEY in "
                  "('<m3@x>', 'sha256:a3')"),
            "ANSRUNb");
}

TEST_F(ClaimsTest, RenewAndRelease) {
  EXPECT_EQ(claim("r1", "a", 1), ClaimStatus::Claimed);
  // The same lifetime within the same second writes the same expiry, and renew must still count
  // that as success.
  EXPECT_TRUE(claims_.renew(kClaimRequest, "r1", "a", seconds(1))) << "same second: unchanged row";
  EXPECT_TRUE(claims_.renew(kClaimRequest, "r1", "a", seconds(600)));
  EXPECT_FALSE(claims_.renew(kClaimRequest, "r1", "b", seconds(600))) << "not b's";
  EXPECT_FALSE(claims_.release(kClaimRequest, "r1", "b"));
  EXPECT_TRUE(claims_.release(kClaimRequest, "r1", "a"));
  EXPECT_FALSE(claims_.renew(kClaimRequest, "r1", "a", seconds(600))) << "released";
  EXPECT_EQ(claim("r1", "b"), ClaimStatus::Claimed) << "free again";
}

TEST_F(ClaimsTest, PurgeRemovesOnlyLongExpiredClaimsOfItsKind) {
  EXPECT_EQ(claim("old", "a", -1000), ClaimStatus::Claimed);
  EXPECT_TRUE(claims_.finish(kClaimRequest, "old", "a"));
  EXPECT_EQ(claim("new", "a", -10), ClaimStatus::Claimed);
  EXPECT_EQ(claims_.tryClaim(kClaimMessage, "old", "a", seconds(-1000)).status,
            ClaimStatus::Claimed);
  // Only the request claim that expired 1000 seconds ago is older than 300 seconds. The one
  // expired 10 seconds ago and the message claim of the same key stay, which leaves 2 rows.
  EXPECT_EQ(claims_.purge(kClaimRequest, seconds(300)), 1);
  EXPECT_EQ(value("select count(*) from WF_CLAIM"), "2");
}

TEST_F(ClaimsTest, KeysAreStoredExactlyAndLongKeysByTheirHash) {
  // Two long keys that differ only after 300 equal characters, so a hash of a prefix would
  // collide.
  const std::string longA = std::string(300, 'k') + "a";
  const std::string longB = std::string(300, 'k') + "b";
  const struct {
    std::string key;
    const char* why;
  } keys[] = {
      {"abc", "plain"},
      {"ABC", "letter case counts"},
      {"abc ", "a trailing blank counts"},
      {"x' or '1'='1", "a quote is data"},
      {"a\\b", "a backslash is data"},
      {std::string("nul\0byte", 8), "a zero byte is data (hashed)"},
      {"\xc3\xa9t\xc3\xa9", "UTF-8 (hashed)"},
      {"\xff\x01\xc3", "not UTF-8 (hashed)"},
      {longA, "longer than a column: hashed"},
      {longB, "differs from the other long key only at its end"},
      {std::string(kMaxClaimKey, 'z'), "exactly as long as the column"},
  };
  // Each key is taken once by a and then held against b, so no two keys map to the same stored
  // key.
  for (const auto& k : keys) EXPECT_EQ(claim(k.key, "a"), ClaimStatus::Claimed) << k.why;
  for (const auto& k : keys) EXPECT_EQ(claim(k.key, "b"), ClaimStatus::Held) << k.why;
  EXPECT_EQ(value("select count(*) from WF_CLAIM"), std::to_string(std::size(keys)));
  // The key exactly as long as the column is stored as it is, and nothing stored exceeds that
  // length.
  EXPECT_EQ(value("select max(char_length(CLAIM_KEY)) from WF_CLAIM"),
            std::to_string(kMaxClaimKey));
  EXPECT_EQ(claimKey(longA).substr(0, 7), "sha256:");
  EXPECT_EQ(claimKey("<a@b>"), "<a@b>") << "printable ASCII as it is";
  // SHA-256 of one byte and of 300 bytes (five blocks), as sha256sum gives them.
  EXPECT_EQ(claimKey(std::string("\x01", 1)).substr(7),
            "4bf5122f344554c53bde2ebb8cd2b7e3d1600ad631c385a5d7cce23c7785459a");
  EXPECT_EQ(claimKey(std::string(300, 'a')).substr(7),
            "9835fa6bf4e20a9b9ea812506302e98982721a6cf8d2cae67af57129bf21ae90");
  // A tab is printable enough to see but is still hashed, like the other control and non-ASCII
  // bytes above.
  EXPECT_EQ(claimKey("a\tb").substr(0, 7), "sha256:") << "a control character";
}

// Many sessions race for the same keys; each key has exactly one winner.
TEST_F(ClaimsTest, RacingSessionsLeaveOneWinnerPerKey) {
  constexpr int kSessions = 6;
  constexpr int kKeys = 40;
  // Each session gets its own data module and connection, so the racing threads share no query.
  std::vector<std::unique_ptr<Tdm>> modules;
  for (int i = 0; i < kSessions; ++i) {
    modules.push_back(std::make_unique<Tdm>());
    ASSERT_TRUE(openConnection(modules.back()->VLT, serverValues(db_.name())).ok());
  }
  std::atomic<int> wins{0}, failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i) {
    threads.emplace_back([&, i] {
      // The Claims object is built inside its thread, on that thread's own connection.
      Claims mine(modules[static_cast<size_t>(i)]->VLT);
      for (int k = 0; k < kKeys; ++k) {
        const ClaimStatus s = mine.tryClaim(kClaimRequest, "k" + std::to_string(k),
                                            "owner" + std::to_string(i), seconds(60))
                                  .status;
        if (s == ClaimStatus::Claimed) ++wins;
        if (s == ClaimStatus::Failed) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Across 6 sessions and 40 keys, exactly one Claimed result per key and no failures.
  EXPECT_EQ(wins.load(), kKeys);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(value("select count(*) from WF_CLAIM"), std::to_string(kKeys));
}

TEST(ClaimsUnit, CommitConflictsAreRecognised) {
  const struct {
    const char* message;
    bool conflict;
  } cases[] = {
      {"Failed to query the server.(Error \"1213\"; Reason \"Deadlock found when trying to get "
       "lock; try restarting transaction\")",
       true},
      {"WSREP detected deadlock/conflict and aborted the transaction. Try restarting the "
       "transaction",
       true},
      {"Failed to query the server.(Error \"1062\"; Reason \"Duplicate entry 'x' for key "
       "'PRIMARY'\")",
       false},
      {"Failed to query the server.(Error \"1047\"; Reason \"WSREP has not yet prepared node for "
       "application use\")",
       false},
      {"Lost connection to MySQL server during query", false},
      {"", false},
  };
  // Deadlock error 1213 and a WSREP abort count as conflicts. A duplicate key, a node not yet
  // ready, a lost connection and an empty message do not.
  for (const auto& c : cases) EXPECT_EQ(isCommitConflict(c.message), c.conflict) << c.message;
}

TEST(ClaimsUnit, RetryIsBoundedAndStopsAtTheFirstOutcome) {
  int tries = 0;
  // Two conflicts, then Done: three tries, and the result is the first non-conflict outcome.
  EXPECT_EQ(retryOnConflict([&] { return ++tries < 3 ? Attempt::Conflict : Attempt::Done; }, 8,
                            std::chrono::milliseconds(1)),
            Attempt::Done);
  EXPECT_EQ(tries, 3);
  tries = 0;
  // Every try conflicts, so it stops after the four allowed and returns Conflict.
  EXPECT_EQ(
      retryOnConflict([&] { return ++tries, Attempt::Conflict; }, 4, std::chrono::milliseconds(1)),
      Attempt::Conflict);
  EXPECT_EQ(tries, 4) << "bounded";
  tries = 0;
  // Failed is returned at once without retrying, under the default limit and pause.
  EXPECT_EQ(retryOnConflict([&] { return ++tries, Attempt::Failed; }), Attempt::Failed);
  EXPECT_EQ(tries, 1) << "a failure is not retried";
}

}  // namespace
}  // namespace vlt

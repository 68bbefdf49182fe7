// The agent's pure parts: when ticks fall due, the poll interval's reading, the reply's
// lines and tag with a table of hostile tags, recipient lists, blank splitting, and the
// request delete.
#include <gtest/gtest.h>

#include "procs.h"
#include "replies.h"
#include "replytag.h"
#include "schedule.h"
#include "service.h"
#include "uEncrypt.h"

namespace vlt::agent {
namespace {

using Clock = TickSchedule::Clock;
using std::chrono::minutes;
using std::chrono::seconds;

// Time as seconds after an arbitrary start: no clock is read.
Clock::time_point at(double s) {
  return Clock::time_point() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s + 1000000));
}

TEST(TickSchedule, FirstTickAfterTenSecondsThenEveryIntervalFromTheTickThatSetIt) {
  TickSchedule s(at(0), seconds(10));
  EXPECT_EQ(s.nextDue(), at(10));
  // The first tick begins a little late and reads 5 minutes: counted from its start.
  s.tickStarted(at(10.2));
  s.setInterval(minutes(5), at(10.2));
  EXPECT_EQ(s.nextDue(), at(310.2));
  // Unchanged values keep the running period: no drift from late starts.
  s.tickStarted(at(310.5));
  s.setInterval(minutes(5), at(310.5));
  EXPECT_EQ(s.nextDue(), at(610.2));
  // A changed value restarts the count at the tick that read it.
  s.tickStarted(at(610.3));
  s.setInterval(minutes(2), at(610.3));
  EXPECT_EQ(s.nextDue(), at(730.3));
}

TEST(TickSchedule, ALongTickDelaysTheNextAndMissedTicksAreNotMadeUp) {
  TickSchedule s(at(0), seconds(10));
  s.tickStarted(at(10));
  s.setInterval(minutes(1), at(10));
  s.tickStarted(at(70));            // this tick runs until 70 + 200 s
  EXPECT_EQ(s.nextDue(), at(130));  // already past when it ends: runs at once, once
  s.tickStarted(at(270));
  EXPECT_EQ(s.nextDue(), at(310));  // then back on the period
}

TEST(TickSchedule, ZeroStopsTheTicks) {
  TickSchedule s(at(0), seconds(10));
  s.tickStarted(at(10));
  s.setInterval(minutes(0), at(10));
  EXPECT_EQ(s.nextDue(), std::nullopt);
}

TEST(TickSchedule, AShortUnitForTestsKeepsTheRules) {
  TickSchedule s(at(0), std::chrono::milliseconds(50));
  s.tickStarted(at(0.05));
  s.setInterval(3 * std::chrono::milliseconds(100), at(0.05));
  EXPECT_EQ(s.nextDue(), at(0.35));
}

TEST(PollMinutes, OnlyDecimalIntegers) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"1", 1},     {"0", 0},           {"999", 999},    {"+5", 5},
      {"007", 7},   {"999999", 999999}, {"1000000", {}}, {"", {}},
      {"-1", {}},   {"1.5", {}},        {"5 ", {}},      {"abc", {}},
      {"0x10", {}}, {"1e3", {}},        {"+", {}},       {"99999999999999999999", {}}};
  for (const auto& [text, want] : cases) EXPECT_EQ(pollMinutes(text), want) << text;
}

TEST(Replies, BodyLines) {
  using L = std::vector<std::string>;
  EXPECT_EQ(bodyLines(""), L{});
  EXPECT_EQ(bodyLines("Yes"), L{"Yes"});
  EXPECT_EQ(bodyLines("Yes\r\n\r\n> quoted\r\n"), (L{"Yes", "", "> quoted"}));
  EXPECT_EQ(bodyLines("\nNo"), (L{"", "No"}));
  EXPECT_EQ(bodyLines("a\rb\nc\r\n"), (L{"a", "b", "c"}));
}

TEST(Replies, TheFirstLineWithTheMarkerGivesTheTag) {
  using L = std::vector<std::string>;
  EXPECT_EQ(findTagText(L{"Yes", "> vlt:ABC", "vlt:DEF"}), "ABC");
  EXPECT_EQ(findTagText(L{"Yes", ">> old text vlt:ABC  \t"}), "ABC");
  EXPECT_EQ(findTagText(L{"vlt:", "vlt:DEF"}), "");  // nothing after it: no tag at all
  EXPECT_EQ(findTagText(L{"VLT:ABC", "Vlt:ABC"}), std::nullopt);
  EXPECT_EQ(findTagText(L{}), std::nullopt);
}

TEST(Replies, TagsDecodeStrictly) {
  const auto tag = [](const std::string& plain) {
    return scramble(plain, machineScramblerConstants());
  };
  EXPECT_EQ(decodeTag(tag("PROD\\Expense\\12")), (InstanceTag{"PROD", "Expense", "12"}));
  EXPECT_EQ(decodeTag(tag("prod\\Expense Claim\\7")), (InstanceTag{"prod", "Expense Claim", "7"}));
  const std::string hostile[] = {
      tag("PROD\\Expense"),       // one "\" only
      tag("PRODExpense12"),       // none
      tag("\\Expense\\12"),       // no database
      tag("PROD\\\\12"),          // no process
      tag("PROD\\Expense\\"),     // no instance
      tag("PROD\\Expense\\12a"),  // not a number
      tag("PROD\\Expense\\-1"),
      tag("PROD\\Expense\\1 2"),
      tag("PROD\\Expense\\1234567890"),  // too long to be an instance
      tag("PROD\\Exp\\x\\12"),           // a third "\" makes the instance no number
      tag("PROD\\Exp\nense\\12"),        // a line break inside
      tag(std::string("PROD\\Exp\0ense\\12", 17)),
      tag("PROD\\Expense\\12") + " ",  // a blank cannot be in a tag
      "",
      "!!!!",  // outside the alphabet
      tag("PROD\\Expense\\12").substr(1),
  };
  for (const auto& h : hostile) EXPECT_EQ(decodeTag(h), std::nullopt) << h;
}

TEST(Replies, TheFirstLineWithoutSplittingTheBody) {
  EXPECT_EQ(firstLine(""), "");
  EXPECT_EQ(firstLine("Yes"), "Yes");
  EXPECT_EQ(firstLine("Yes\r\nNo"), "Yes");
  EXPECT_EQ(firstLine("\nYes"), "");
  EXPECT_EQ(firstLine("Ja\rNein"), "Ja");
}

// Signed tags as clients leave them: quoted, cut at a line end and continued after the
// next line's quotation marks, flowed; a tag that is incomplete or broken by anything
// else yields no signed text, and the line's rest stays for the older form.
TEST(Replies, TagsAsClientsLeaveThem) {
  const ReplyTag t{"prod", "Expense", 12, {1, 2, 3, 4, 5, 6, 7, 8}, 1893456000};
  ReplyKey key{};
  const std::string tag = encodeReplyTag(t, key).value();
  const std::string a = tag.substr(0, 30), b = tag.substr(30, 40), c = tag.substr(70);
  const struct {
    const char* what;
    std::string body;
    std::string signedText;
  } cases[] = {
      {"as sent", "Yes\n\nvlt:" + tag + "\n", tag},
      {"quoted twice", "Yes\n> > vlt:" + tag, tag},
      {"text after it", "vlt:" + tag + " -- Ann", tag},
      {"cut twice, CR LF", "> vlt:" + a + "\r\n> " + b + "\r\n> " + c + "\r\n", tag},
      {"cut after the marker", "> vlt:\n> " + tag, tag},
      {"flowed: blank before the cut", "vlt:" + a + " \n>> " + b + c, tag},
      {"cut, then other text", "vlt:" + a + "\nThanks", ""},
      {"a blank inside", "vlt:" + a + " " + b + c, ""},
      {"incomplete at the end", "vlt:" + a + b, ""},
      {"a changed character still reads", "vlt:" + a + b + c.substr(0, c.size() - 1) + "A",
       a + b + c.substr(0, c.size() - 1) + "A"},
  };
  for (const auto& x : cases) {
    const auto found = findTags(x.body);
    ASSERT_EQ(found.size(), 1u) << x.what;
    EXPECT_EQ(found[0].signedText, x.signedText) << x.what;
  }
  const auto two = findTags("vlt:OLD  \n> vlt:" + tag + "\nvlt:");
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0].lineText, "OLD");
  EXPECT_EQ(two[0].signedText, "");
  EXPECT_EQ(two[1].signedText, tag);
  EXPECT_EQ(two[2].lineText, "");
  std::string many;
  for (int i = 0; i < 100; ++i) many += "vlt:" + tag + "\n";
  EXPECT_EQ(findTags(many, 16).size(), 16u);
}

TEST(Replies, AuthenticationResultsOfTheTrustedServerOnly) {
  const std::string id = "mx.corp.example";
  const struct {
    std::string field;
    bool pass;
  } cases[] = {
      {"mx.corp.example; dkim=pass header.d=x.org", true},
      {"MX.Corp.Example 1; dkim = pass (good signature) header.d=X.ORG header.s=s1", true},
      {"mx.corp.example; spf=fail smtp.mailfrom=x.org; dkim=pass header.i=@x.org", true},
      {"mx.corp.example; dmarc=pass header.from=x.org", true},
      {"mx.corp.example; dmarc=pass", true},
      {"mx.corp.example; dkim=pass header.d=evil.example", false},
      {"mx.corp.example; dkim=pass header.d=sub.x.org", false},
      {"mx.corp.example; dkim=fail header.d=x.org", false},
      {"mx.corp.example; dmarc=fail header.from=x.org", false},
      {"mx.corp.example; dmarc=pass header.from=evil.example", false},
      {"mx.corp.example; none", false},
      {"mx.corp.example; dkim=neutral reason=\"dkim=pass header.d=x.org\"", false},
      {"mx.corp.example (dkim=pass header.d=x.org); spf=pass", false},
      {"evil.example; dkim=pass header.d=x.org", false},
      {"mx.corp.example.evil; dmarc=pass", false},
      {"", false},
      // Folded: line ends and blanks around "=" (this once looped for ever).
      {"mx.corp.example; dkim=pass header.d= \n\tx.org", true},
      {"mx.corp.example; dkim =\r\n pass\r\n header.d\n=\nx.org", true},
      {"mx.corp.example; dmarc=pass header.from= \n", false},
      {"mx.corp.example; dkim=pass header.d=  \n\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authenticatedSender({c.field}, id, "x.org"), c.pass) << c.field;
  }
  EXPECT_TRUE(authenticatedSender({"evil.example; dmarc=pass", id + "; dmarc=pass"}, id, "x.org"));
  EXPECT_FALSE(authenticatedSender({id + "; dmarc=pass"}, "", "x.org"));
  EXPECT_FALSE(authenticatedSender({id + "; dmarc=pass"}, id, ""));
  EXPECT_EQ(domainOf("Ann@X.Org"), "x.org");
  EXPECT_EQ(domainOf("nobody"), "");
}

TEST(Replies, RecipientAddresses) {
  using L = std::vector<std::string>;
  EXPECT_EQ(addressesIn("a@x.org; b@y.org;"), (L{"a@x.org", "b@y.org"}));
  EXPECT_EQ(addressesIn("Mia Manager <mia@corp.example>, lee@corp.example"),
            (L{"mia@corp.example", "lee@corp.example"}));
  EXPECT_EQ(addressesIn(""), L{});
  EXPECT_TRUE(sameAddress("Mia@Corp.Example", "mia@corp.example"));
  EXPECT_FALSE(sameAddress("mia@corp.example", "mia@corp.example.evil"));
}

TEST(Replies, ValuesSplitAtBlanks) {
  using L = std::vector<std::string>;
  EXPECT_EQ(splitAtBlanks("two words"), (L{"two", "words"}));
  EXPECT_EQ(splitAtBlanks("  a \t b  "), (L{"a", "b"}));
  EXPECT_EQ(splitAtBlanks("\"quoted words\""), (L{"\"quoted", "words\""}));
  EXPECT_EQ(splitAtBlanks(""), L{});
  EXPECT_EQ(splitAtBlanks("x1 x2 "), (L{"x1", "x2"}));  // PARMETC as the engine stores it
}

TEST(RequestDelete, MatchesTheConfiguredItemsAndNull) {
  EXPECT_EQ(requestDeleteSql("MySQL", "REQ", "PROC", "INST", "concat(A,B)"),
            "delete from REQ where PROC <=> :1 and INST <=> :2 and concat(A,B) <=> :3");
  EXPECT_EQ(requestDeleteSql("", "REQ", "P", "I", "C"),
            "delete from REQ where P <=> :1 and I <=> :2 and C <=> :3");
  EXPECT_EQ(requestDeleteSql("Oracle", "REQ", "P", "I", "C"),
            "delete from REQ where (P = :1 or (P is null and :1 is null)) and (I = :2 or (I is "
            "null and :2 is null)) and (C = :3 or (C is null and :3 is null))");
}

}  // namespace
}  // namespace vlt::agent

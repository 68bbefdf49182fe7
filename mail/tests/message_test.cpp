// Address lists and outgoing messages, with the hostile inputs a template, a node or a
// recipient query can bring: nothing may start a header of its own.
#include "message.h"

#include <gtest/gtest.h>

#include "mailbox.h"
#include "reader.h"

namespace vlt::mail {
namespace {

// Each case gives parseAddressList one string as a user would type it and expects the exact list
// of (display name, address) pairs. Semicolons and commas both separate entries, and empty entries
// between separators are dropped. Quotes and backslash escapes are removed from display names. An
// empty string succeeds with an empty list.
TEST(AddressList, ListsAsUsersWriteThem) {
  struct Case {
    const char* text;
    std::vector<Mailbox> expected;
  } cases[] = {
      {"ann@x.org", {{"", "ann@x.org"}}},
      {"ann@x.org;bo@y.org;", {{"", "ann@x.org"}, {"", "bo@y.org"}}},
      {"ann@x.org, bo@y.org", {{"", "ann@x.org"}, {"", "bo@y.org"}}},
      {" ; ;ann@x.org; ", {{"", "ann@x.org"}}},
      {"Ann Lee <ann@x.org>", {{"Ann Lee", "ann@x.org"}}},
      {"\"Lee, Ann\" <ann@x.org>; bo@y.org", {{"Lee, Ann", "ann@x.org"}, {"", "bo@y.org"}}},
      {"\"A \\\"quoted\\\" name\" <a@x.org>", {{"A \"quoted\" name", "a@x.org"}}},
      {"J\xC3\xBCrgen <j@x.org>", {{"J\xC3\xBCrgen", "j@x.org"}}},
      {"ann@x.org\r\n", {{"", "ann@x.org"}}},  // a trailing line break is no injection
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<Mailbox> got;
    std::string error;
    // The error is streamed only when the expectation fails, so a wrongly refused case shows the
    // parser's own reason.
    EXPECT_TRUE(parseAddressList(c.text, got, error)) << c.text << ": " << error;
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// Every string here must be refused with a non-empty error. The cases cover CR, LF, NUL or DEL in
// any position, malformed or stray angle brackets, a missing local part or domain, empty
// dot-separated pieces, quoted local parts, and more than one bracketed address in one entry.
TEST(AddressList, RefusesWhatCouldStartAHeaderOrCommand) {
  const std::string cases[] = {
      "ann@x.org\r\nBcc: evil@y.org",        // a recipient query row with a line break
      "ann@x.org\nBcc: evil@y.org",          // bare LF
      "ann@x.org\rBcc: evil@y.org",          // bare CR
      "Ann\r\nBcc: evil@y.org <ann@x.org>",  // in the display name
      "\"Ann\r\nBcc: evil@y.org\" <ann@x.org>",
      "<ann@x.org\r\nRCPT TO:<evil@y.org>>",  // in the address itself
      std::string("ann@x.org\0evil", 14),
      "ann@x.org\x7f",
      "ann x@x.org",     // blank in the address
      "ann@x.org>",      // stray bracket
      "Ann <ann@x.org",  // unclosed bracket
      "<>",              // empty
      "ann",             // no domain
      "@x.org",          // no local part
      "ann@",            // no domain
      "ann..lee@x.org",  // empty atom
      "ann@x..org",      // empty label
      "\"evil\"@x.org",  // quoted local parts are not accepted
      "ann@x.org <bo@y.org> <c@z.org>",
  };
  for (const std::string& text : cases) {
    std::vector<Mailbox> got;
    std::string error;
    EXPECT_FALSE(parseAddressList(text, got, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    // The refusal text must not itself carry a CR or LF, so reporting the error cannot pass the
    // injected line break on.
    EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << "error shows the raw break";
  }
}

// Entries are joined by ", ": a display name is written as "Name <addr>" and a bare address alone,
// and an empty list renders as "".
TEST(AddressList, RendersForTheLog) {
  EXPECT_EQ(renderAddressList({{"Ann Lee", "ann@x.org"}, {"", "bo@y.org"}}),
            "Ann Lee <ann@x.org>, bo@y.org");
  EXPECT_EQ(renderAddressList({}), "");
}

// A valid base message that later tests change one field at a time. To and Cc end with separators
// the parser drops, and the subject holds a colon that must stay inside the Subject value.
OutgoingMessage sample() {
  OutgoingMessage m;
  m.from = "Veltara <wf@veltara.test>";
  m.to = "Ann Lee <ann@x.org>; bo@y.org;";
  m.cc = "cy@z.org;";
  m.subject = "Order :ID waits";
  m.contentType = "text/plain";
  // The body mixes CR LF and bare LF on purpose: each counts as one line end, so the read-back
  // below expects seven lines, four of them empty.
  m.body = "Hello\r\nLine two\r\n\n\r\n\n\r\nvlt:ABC\r\n";
  return m;
}

// envelopeFrom is the bare sender address. recipients lists the To addresses and then the Cc
// addresses, in order and without display names. toText and ccText are the rendered lists, the
// same text that goes into the To and Cc headers.
TEST(BuildMessage, HeadersRecipientsAndBody) {
  BuiltMessage b;
  std::string error;
  ASSERT_TRUE(buildMessage(sample(), b, error)) << error;
  EXPECT_EQ(b.envelopeFrom, "wf@veltara.test");
  EXPECT_EQ(b.recipients, (std::vector<std::string>{"ann@x.org", "bo@y.org", "cy@z.org"}));
  EXPECT_EQ(b.toText, "Ann Lee <ann@x.org>, bo@y.org");
  EXPECT_EQ(b.ccText, "cy@z.org");
  EXPECT_EQ(test::headerOf(b.text, "From"), "Veltara <wf@veltara.test>");
  EXPECT_EQ(test::headerOf(b.text, "To"), "Ann Lee <ann@x.org>, bo@y.org");
  EXPECT_EQ(test::headerOf(b.text, "Cc"), "cy@z.org");
  EXPECT_EQ(test::headerOf(b.text, "Subject"), "Order :ID waits");
  EXPECT_EQ(test::headerOf(b.text, "Content-Type"), "text/plain; charset=utf-8");
  // The header wraps b.messageId in angle brackets, and the id uses the sender's domain.
  EXPECT_EQ(test::headerOf(b.text, "Message-Id"), "<" + b.messageId + ">");
  EXPECT_NE(b.messageId.find("@veltara.test"), std::string::npos);
  EXPECT_FALSE(test::headerOf(b.text, "Date").empty());
  EXPECT_EQ(test::headerOf(b.text, "MIME-Version"), "1.0");
  // Every line ends with CR LF.
  for (size_t i = b.text.find('\n'); i != std::string::npos; i = b.text.find('\n', i + 1)) {
    // The i > 0 check keeps b.text[i - 1] in range if the text were to start with LF.
    ASSERT_TRUE(i > 0 && b.text[i - 1] == '\r') << "bare LF at " << i;
  }
  // Round trip through readMessage. The reader gives each line end back as a single "\n", so the
  // expected body is the sample body with every CR LF or bare LF turned into "\n".
  const auto read = readMessage(b.text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->fromAddress, "wf@veltara.test");
  EXPECT_EQ(read->messageId, b.messageId);
  EXPECT_EQ(read->bodyText, "Hello\nLine two\n\n\n\n\nvlt:ABC\n");
}

// The content type is trimmed and lower-cased before the charset is added. An empty cc leaves the
// Cc header out, so headerOf finds nothing. Non-ASCII UTF-8 in the subject and body must still put
// only 7-bit bytes on the wire: the subject becomes an encoded word, and the body is carried in a
// transfer encoding that the reader undoes.
TEST(BuildMessage, HtmlUtf8AndNoCc) {
  OutgoingMessage m = sample();
  m.cc = "";
  m.contentType = " TEXT/HTML ";
  m.subject =
      "Gr\xC3\xBC\xC3\x9F"
      "e";
  m.body =
      "<p>Gr\xC3\xBC\xC3\x9F"
      "e</p>";
  BuiltMessage b;
  std::string error;
  ASSERT_TRUE(buildMessage(m, b, error)) << error;
  EXPECT_EQ(test::headerOf(b.text, "Cc"), "");
  EXPECT_EQ(b.ccText, "");
  EXPECT_EQ(test::headerOf(b.text, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(test::headerOf(b.text, "Subject").find("=?"), std::string::npos) << "encoded word";
  for (unsigned char c : b.text) ASSERT_LT(c, 0x80) << "8-bit byte on the wire";
  const auto read = readMessage(b.text);
  ASSERT_TRUE(read);
  // The reader turns the HTML body into text, so the paragraph comes back without tags and ends in
  // one newline.
  EXPECT_EQ(read->bodyText,
            "Gr\xC3\xBC\xC3\x9F"
            "e\n");
}

// A Reply-To header is written only when replyTo is set, and it never adds a recipient. A reply-to
// with a line break or with bytes that are not UTF-8 makes the whole build fail.
TEST(BuildMessage, ReplyToWhenGivenAndNeverABrokenHeader) {
  OutgoingMessage m = sample();
  m.replyTo = "Desk <desk@veltara.test>";
  BuiltMessage b;
  std::string error;
  ASSERT_TRUE(buildMessage(m, b, error)) << error;
  EXPECT_EQ(test::headerOf(b.text, "Reply-To"), "Desk <desk@veltara.test>");
  EXPECT_EQ(b.recipients, (std::vector<std::string>{"ann@x.org", "bo@y.org", "cy@z.org"}))
      << "a reply-to address is no recipient";
  BuiltMessage plain;
  ASSERT_TRUE(buildMessage(sample(), plain, error)) << error;
  EXPECT_EQ(test::headerOf(plain.text, "Reply-To"), "") << "none unless given";
  for (const char* hostile : {"desk@veltara.test\r\nBcc: evil@y.org", "Caf\xE9 <d@x.org>"}) {
    m.replyTo = hostile;
    EXPECT_FALSE(buildMessage(m, b, error)) << hostile;
  }
}

// Unlike hostile addresses, a hostile subject is not refused: the build must succeed and the
// message must keep exactly the header names of a normal message. No Bcc, Folded or other header
// may appear, and none of the subject's text may reach the body.
TEST(BuildMessage, HostileSubjectsStayOneHeader) {
  const std::string subjects[] = {
      "Hi\r\nBcc: evil@y.org",
      "Hi\nBcc: evil@y.org",
      "Hi\rBcc: evil@y.org",
      "Hi\r\n\r\nA body of our own",
      "Hi\r\n Folded: on purpose",
      "=?utf-8?q?Hi=0D=0ABcc:_evil@y.org?=",  // an encoded break stays inside the subject
      std::string("Hi\0\r\nBcc: evil@y.org", 20),
  };
  for (const std::string& s : subjects) {
    OutgoingMessage m = sample();
    m.subject = s;
    BuiltMessage b;
    std::string error;
    ASSERT_TRUE(buildMessage(m, b, error)) << s << ": " << error;
    // The names are compared as an ordered vector, so this also fixes the order in which the
    // builder writes its headers.
    EXPECT_EQ(test::headerNames(b.text),
              (std::vector<std::string>{"Date", "From", "Subject", "To", "Cc", "Message-Id",
                                        "MIME-Version", "Content-Type"}))
        << s;
    EXPECT_EQ(test::bodyOf(b.text).find("A body of our own"), std::string::npos) << s;
  }
}

// Each case puts bytes that are not valid UTF-8 into one field. The build must then fail with an
// error naming the problem, whether the field is a header, an address list with a display name, or
// the body.
TEST(BuildMessage, TextThatIsNotUtf8SendsNothing) {
  // Sent, these bytes became raw 8-bit headers, or vanished from a display name.
  struct Case {
    // A pointer to a std::string member of OutgoingMessage, so one loop can overwrite any field
    // through m.*c.field.
    std::string OutgoingMessage::*field;
    const char* text;
  } cases[] = {
      {&OutgoingMessage::subject, "Caf\xE9"},
      {&OutgoingMessage::from, "\xE9vil <wf@veltara.test>"},
      {&OutgoingMessage::to, "Caf\xE9 <ann@x.org>"},
      {&OutgoingMessage::cc, "\xC3 <cy@z.org>"},
      {&OutgoingMessage::body,
       "Gr\xFC\xDF"
       "e"},
  };
  for (const Case& c : cases) {
    OutgoingMessage m = sample();
    m.*c.field = c.text;
    BuiltMessage b;
    std::string error;
    EXPECT_FALSE(buildMessage(m, b, error)) << c.text;
    EXPECT_NE(error.find("not valid UTF-8"), std::string::npos) << c.text << ": " << error;
  }
}

// A bad address field makes the whole build fail rather than being dropped. From must hold exactly
// one mailbox, and To and Cc together need at least one. " ; " and ";" parse to empty lists, so
// they are refused like an empty To.
TEST(BuildMessage, RefusedAddressesSendNothing) {
  struct Case {
    const char* from;
    const char* to;
    const char* cc;
  } cases[] = {
      {"wf@veltara.test", "ann@x.org\r\nBcc: evil@y.org", ""},
      {"wf@veltara.test", "ann@x.org", "Cy\nBcc: evil@y.org <cy@z.org>"},
      {"wf@veltara.test\r\nBcc: evil@y.org", "ann@x.org", ""},
      {"", "ann@x.org", ""},                  // no sender
      {"a@x.org; b@x.org", "ann@x.org", ""},  // two senders
      {"wf@veltara.test", "", ""},            // no recipient
      {"wf@veltara.test", " ; ", ";"},
  };
  for (const Case& c : cases) {
    OutgoingMessage m = sample();
    m.from = c.from;
    m.to = c.to;
    m.cc = c.cc;
    BuiltMessage b;
    std::string error;
    EXPECT_FALSE(buildMessage(m, b, error)) << c.from << " / " << c.to << " / " << c.cc;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace vlt::mail

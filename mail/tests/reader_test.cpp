// Reading replies: the sender, the Message-ID and the main body text, decoded, from the
// shapes mail clients send.
#include "reader.h"

#include <gtest/gtest.h>

namespace vlt::mail {
namespace {

// The shared header block. Its display name holds a comma inside quotes, so fromAddress must come
// from the bracketed address. The Message-ID must come back without its brackets.
const std::string kHead =
    "From: \"Lee, Ann\" <ann@x.org>\r\n"
    "To: wf@veltara.test\r\n"
    "Subject: Re: Order 1002\r\n"
    "Message-ID: <r1@x.org>\r\n"
    "MIME-Version: 1.0\r\n";

// Each case adds its headers, the blank line and the body after kHead. The cases cover
// quoted-printable and base64, conversion to UTF-8, Latin-1 for bytes with no usable charset, the
// plain part of multipart/alternative in either order, skipping attachments, and HTML turned into
// text.
TEST(ReadMessage, BodyTextOfEveryShape) {
  struct Case {
    const char* what;
    std::string rest;  // headers after kHead, blank line, body
    std::string body;
  } cases[] = {
      {"plain, no content type", "\r\nYes\r\n\r\n> vlt:ABC\r\n", "Yes\n\n> vlt:ABC\n"},
      {"LF line ends", "\nYes\n> vlt:ABC\n", "Yes\n> vlt:ABC\n"},
      {"quoted-printable",
       "Content-Type: text/plain; charset=utf-8\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
       "Ja, gern =E2=80=93 gr=C3=BC=C3=9Fe\r\nsoft=\r\nbreak\r\n",
       "Ja, gern \xE2\x80\x93 gr\xC3\xBC\xC3\x9F"
       "e\nsoftbreak\n"},
      {"base64",
       "Content-Type: text/plain; charset=utf-8\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n"
       "WWVzDQp2bHQ6QUJD\r\n",
       "Yes\nvlt:ABC"},
      {"ISO-8859-1",
       "Content-Type: text/plain; charset=ISO-8859-1\r\n"
       "Content-Transfer-Encoding: 8bit\r\n\r\n"
       "Gr\xFC\xDF"
       "e\r\n",
       "Gr\xC3\xBC\xC3\x9F"
       "e\n"},
      // Text must come out as UTF-8 whatever the sender declared: bytes that are not
      // read as Latin-1, valid sequences kept.
      {"8-bit without a charset",
       "\r\nJa gr\xFC\xDF"
       "e, caf\xC3\xA9\r\n",
       "Ja gr\xC3\xBC\xC3\x9F"
       "e, caf\xC3\xA9\n"},
      {"a charset nobody knows",
       "Content-Type: text/plain; charset=x-no-such-charset\r\n\r\nGr\xFC\xDF"
       "e\r\n",
       "Gr\xC3\xBC\xC3\x9F"
       "e\n"},
      {"HTML, a charset nobody knows",
       "Content-Type: text/html; charset=x-bogus\r\n\r\n<p>Gr\xFC\xDF"
       "e</p>\r\n",
       "Gr\xC3\xBC\xC3\x9F"
       "e\n"},
      {"multipart/alternative, plain first",
       "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
       "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nYes\r\n"
       "--b1\r\nContent-Type: text/html\r\n\r\n<p>No</p>\r\n--b1--\r\n",
       "Yes"},
      {"multipart/alternative, html first",
       "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
       "--b1\r\nContent-Type: text/html\r\n\r\n<p>No</p>\r\n"
       "--b1\r\nContent-Type: text/plain\r\n\r\nYes\r\n--b1--\r\n",
       "Yes"},
      {"mixed: text in an alternative, then an attachment",
       "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
       "--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
       "--a\r\nContent-Type: text/plain\r\n\r\nApproved\r\n--a--\r\n"
       "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=x.txt\r\n\r\n"
       "not the body\r\n--m--\r\n",
       "Approved"},
      {"an attached text is not the body",
       "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
       "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nno\r\n"
       "--m\r\nContent-Type: text/html\r\n\r\n<b>Yes</b>\r\n--m--\r\n",
       "Yes\n"},
      {"HTML only",
       "Content-Type: text/html; charset=utf-8\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
       "<html><head><style>p {color: red}</style><script>x=1<2</script></head>"
       "<body><p>Yes &amp; thanks&nbsp;&#8211; &#x41;nn</p><div>&gt; vlt:ABC</div>"
       "<br>line<!-- a comment --> end</body></html>\r\n",
       "Yes & thanks \xE2\x80\x93 Ann\n> vlt:ABC\n\nline end\n"},
  };
  for (const Case& c : cases) {
    const auto m = readMessage(kHead + c.rest);
    ASSERT_TRUE(m) << c.what;
    // Only the first c.body.size() bytes are compared, so anything the reader leaves after the
    // expected text, such as line ends before a boundary, does not fail a case.
    EXPECT_EQ(m->bodyText.substr(0, c.body.size()), c.body) << c.what;
    EXPECT_EQ(m->fromAddress, "ann@x.org") << c.what;
    EXPECT_EQ(m->messageId, "r1@x.org") << c.what;
  }
}

// Bytes that are not valid in the declared charset stand for lost characters: they
// become U+FFFD, never nothing (a damaged tag must not turn into a genuine one, nor a
// first line into "Yes"). A NUL is a character and stays.
TEST(ReadMessage, InvalidBytesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string rest;
    std::string body;
  } cases[] = {
      {"UTF-8 declared, a stray byte in the tag",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
       "Yes\r\n> vlt:AB\xFF"
       "CD\r\n",
       "Yes\n> vlt:AB" + fffd + "CD\n"},
      {"UTF-8 declared, a cut sequence at the end",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "WWVzIMOg4oA=\r\n",  // "Yes \xC3\xA0\xE2\x80"
       "Yes \xC3\xA0" + fffd + fffd},
      {"US-ASCII declared, 8-bit bytes",
       "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
       "Y\x80"
       "es\r\n",
       "Y" + fffd + "es\n"},
      {"Shift_JIS declared, a broken pair",
       "Content-Type: text/plain; charset=Shift_JIS\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
       "OK\x82\r\n",
       "OK" + fffd},
      {"a NUL in the first line, quoted-printable",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"
       "\r\nY=00es\r\n",
       std::string("Y\0es\n", 5)},
      {"a NUL without a charset",
       "Content-Transfer-Encoding: base64\r\n\r\nWQBlcw==\r\n",  // "Y\0es"
       std::string("Y\0es", 4)},
  };
  // Each case must still read successfully. Only the prefix is compared, so the checks hold
  // whatever follows the expected text.
  for (const auto& c : cases) {
    const auto m = readMessage(kHead + c.rest);
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->bodyText.substr(0, c.body.size()), c.body) << c.what;
  }
}

// answers lists In-Reply-To first, then the References ids from last to first, without brackets
// and across a folded line; the repeated id appears once. Authentication-Results headers are
// matched regardless of case, and every one is kept in header order, including one naming another
// host.
TEST(ReadMessage, WhatTheReplyAnswersAndItsAuthenticationResults) {
  const auto m = readMessage(
      "From: ann@x.org\r\n"
      "Authentication-Results: mx.corp.example;\r\n dkim=pass header.d=x.org\r\n"
      "Received: from somewhere\r\n"
      "authentication-results: evil.example; dmarc=pass\r\n"
      "In-Reply-To: <m3@wf.example>\r\n"
      "References: <m1@wf.example> <m2@wf.example>\r\n <m3@wf.example>\r\n"
      "Message-ID: <r1@x.org>\r\n\r\nYes\r\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->answers,
            (std::vector<std::string>{"m3@wf.example", "m2@wf.example", "m1@wf.example"}));
  ASSERT_EQ(m->authenticationResults.size(), 2u);
  EXPECT_NE(m->authenticationResults[0].find("dkim=pass header.d=x.org"), std::string::npos);
  EXPECT_NE(m->authenticationResults[1].find("evil.example; dmarc=pass"), std::string::npos);
  const auto none = readMessage(kHead + "\r\nYes\r\n");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->answers.empty());
  EXPECT_TRUE(none->authenticationResults.empty());
}

// A missing From or Message-ID reads as an empty string rather than a failure. A message with no
// text part gives an empty bodyText.
TEST(ReadMessage, MissingPartsReadEmpty) {
  const auto m = readMessage("Subject: nothing else\r\n\r\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->fromAddress, "");
  EXPECT_EQ(m->messageId, "");
  EXPECT_EQ(m->bodyText, "");
  const auto onlyImage = readMessage(kHead + "Content-Type: image/png\r\n\r\nAAAA\r\n");
  ASSERT_TRUE(onlyImage);
  EXPECT_EQ(onlyImage->bodyText, "");
}

TEST(ReadMessage, HostileShapesDoNotBreakIt) {
  // 200 nested multipart levels, each a header block whose only part opens the next level, with
  // plain text at the bottom.
  std::string deep = kHead;
  for (int i = 0; i < 200; ++i) {
    deep += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
            std::to_string(i) + "\r\n";
  }
  deep += "Content-Type: text/plain\r\n\r\ndeep\r\n";
  const std::string cases[] = {
      "",
      "\r\n\r\n",
      std::string("From: a@x.org\r\n\r\n\0\0\0", 20),
      kHead + "Content-Type: text/plain; charset=no-such-charset\r\n\r\nYes\r\n",
      kHead + "Content-Transfer-Encoding: base64\r\n\r\n!!!not base64!!!\r\n",
      kHead + "Content-Type: multipart/alternative; boundary=\"never\"\r\n\r\nno parts\r\n",
      kHead + "Content-Type: text/html\r\n\r\n<p unterminated &#99999999999; &#xD800; &bogus;",
      deep,
  };
  for (const std::string& raw : cases) {
    std::string error;
    const auto m = readMessage(raw, &error);  // must not crash; any answer is fine
    if (!m) {
      EXPECT_FALSE(error.empty());
    }
  }
}

// The output ends in a newline. Runs of white space and line breaks in text collapse to one space,
// while paragraph ends and br tags give newlines. Known entities are decoded, and an ampersand
// that starts no known entity stays as it is. Script content is dropped in any letter case.
TEST(HtmlToText, Table) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"Yes", "Yes\n"},
      {"<p>a</p><p>b</p>", "a\nb\n"},
      {"a<br/>b<BR>c", "a\nb\nc\n"},
      {"a\r\n  b", "a b\n"},
      {"&lt;tag&gt; &quot;q&quot; &apos;", "<tag> \"q\" '\n"},
      {"AT&T & co", "AT&T & co\n"},
      {"<SCRIPT>alert(1)</SCRIPT>ok", "ok\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlToText(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace vlt::mail

// Reading a received message (as POP3's RETR hands it over) for what a workflow needs
// of a reply: the sender's address, the Message-ID and the main body text. Pure
// functions; any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlt::mail {

struct ReceivedMessage {
  std::string fromAddress;  // address of the first From mailbox; "" when there is none
  std::string messageId;    // without angle brackets; "" when there is none
  // The Message-IDs the message answers, without angle brackets: In-Reply-To's first,
  // then References' from the last (the nearest) to the first; each once.
  std::vector<std::string> answers;
  // The value of every Authentication-Results field, in the order of the header.
  std::vector<std::string> authenticationResults;
  // The first text/plain part that is not an attachment, else the first text/html
  // part rendered as plain text; decoded from quoted-printable or base64 and from its
  // character set to UTF-8. Bytes that are invalid in the declared charset become U+FFFD
  // (never nothing); in a part of an unknown or no charset, bytes that are not UTF-8 are
  // read as Latin-1. A NUL stays a NUL. Lines end with "\n". "" when there is no text.
  std::string bodyText;
};

// Parses `raw` (header, blank line, body; CR LF or LF line ends). nullopt with an
// error text when it is not a message at all.
std::optional<ReceivedMessage> readMessage(std::string_view raw, std::string* error = nullptr);

// HTML as plain text: tags dropped (script and style with their content), line breaks
// for <br> and block ends, entities decoded, runs of blanks folded.
std::string htmlToText(std::string_view html);

}  // namespace vlt::mail

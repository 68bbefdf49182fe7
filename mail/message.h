// Outgoing messages: address lists as users write them, and a MIME message built from
// them with GMime, ready for SMTP. Pure functions; any thread.
//
// Header safety: a line break can never start a new header. A subject's CR and LF become
// blanks; an address or display name holding a control character is refused.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vlt::mail {

// One mailbox: the address (local@domain) and the display name, possibly empty.
struct Mailbox {
  std::string name;
  std::string address;
  bool operator==(const Mailbox&) const = default;
};

// Parses a list of mailboxes separated by ";" or "," (separators inside quotes or
// angle brackets do not count; empty entries are skipped). Each entry is an address or
// a display name with an address in angle brackets. On error returns false with a
// message naming the entry; `out` is then incomplete.
bool parseAddressList(std::string_view text, std::vector<Mailbox>& out, std::string& error);

// A list as a header shows it, not encoded: "Ann Lee <ann@x.org>, bo@x.org".
std::string renderAddressList(const std::vector<Mailbox>& list);

struct OutgoingMessage {
  std::string from;  // one mailbox, as parseAddressList reads it
  std::string to;    // address lists
  std::string cc;
  std::string subject;      // UTF-8
  std::string contentType;  // "text/html" (any case) gives HTML, anything else plain text
  std::string body;         // UTF-8; line breaks become CR LF on the wire
  std::string replyTo{};    // address list for Reply-To; empty: none
  // Without angle brackets; empty: one is made from the sender's domain. Refused unless
  // it is local@domain of printable ASCII without blanks, brackets or quotes.
  std::string messageId{};
};

struct BuiltMessage {
  std::string text;                     // the whole message, CR LF line ends
  std::string envelopeFrom;             // the sender's address
  std::vector<std::string> recipients;  // every To and then Cc address, in order
  std::string toText, ccText;           // renderAddressList of To and Cc
  std::string messageId;                // without angle brackets
};

// Builds the message with From, To, Cc and Reply-To (when not empty), Subject, Date,
// Message-ID, MIME-Version and a UTF-8 text part. False with an error text when an address is
// refused, there is no recipient, or a text is not valid UTF-8.
bool buildMessage(const OutgoingMessage& in, BuiltMessage& out, std::string& error);

}  // namespace vlt::mail

// What the agent's mail intake needs of the reply mailbox: one session per tick that
// counts the messages, hands out message i (1-based) as sender, message id and body
// text, marks messages for deletion and either commits the marks (QUIT) or is dropped
// without QUIT, which discards them. The POP3 client of the mail layer implements it;
// tests use an in-memory mailbox. Used on the agent's main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vltstatus.h"

namespace vlt::agent {

struct MailboxAccount {
  std::string host;      // POPHOSTNAME as set (a port may follow after ":")
  std::string user;      // POPACCOUNTNAME
  std::string password;  // POPPASSWORD, unscrambled
  std::string tls;       // POPTLS as set: "OFF" (or empty), "TRY" or "ON"
  std::string caFile;    // POPCAFILE; empty: the system's certificate store
};

// One message as the mail layer's reader decodes it.
struct ReceivedMessage {
  std::string fromAddress;  // the bare address of From ("ann@example.com"); "" when none
  std::string messageId;    // Message-ID as written; "" when none
  std::string bodyText;     // the main body text, decoded, lines ended by LF or CR LF
  // The Message-IDs it answers: In-Reply-To's, then References' from the nearest.
  std::vector<std::string> answers;
  // Every Authentication-Results value, in header order.
  std::vector<std::string> authenticationResults;
  // Names this copy among the mailbox's messages, the same in every session and for
  // every agent reading the mailbox: the server's UIDL, or from a server without UIDL
  // "sha256:" and the digest of the message's bytes.
  std::string copyId = {};
};

enum class FetchOutcome {
  Ok,       // *message holds the message
  Refused,  // the server refused this message (-ERR); the session goes on
  Failed,   // the session is broken; the caller drops it
};

class MailboxSession {
 public:
  // A session destroyed without commit() is dropped.
  virtual ~MailboxSession() = default;
  // The number of messages (STAT). Error: the session is broken.
  virtual Status count(int* messages) = 0;
  // Message `index`, 1 to count (RETR). `*error` says why when not Ok.
  virtual FetchOutcome fetch(int index, ReceivedMessage* message, std::string* error) = 0;
  // Marks message `index` for deletion (DELE). Error: the session is broken.
  virtual Status markDeleted(int index) = 0;
  // Ends the session with QUIT, so the server removes the marked messages.
  virtual Status commit() = 0;
  // Closes the connection without QUIT: the server keeps every message. Never fails.
  virtual void drop() = 0;
};

class Mailbox {
 public:
  virtual ~Mailbox() = default;
  // Connects and logs in (USER, PASS). Error with the reason when it cannot.
  virtual Status open(const MailboxAccount& account, std::unique_ptr<MailboxSession>* session) = 0;
};

}  // namespace vlt::agent

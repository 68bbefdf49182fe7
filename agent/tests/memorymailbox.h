// An in-memory reply mailbox for the agent's tests, in place of the POP3 mailbox
// (popmailbox.h): same session rules (count, fetch, marks kept until commit, a dropped
// session keeps every message), with faults on request, and a transcript of what the
// agent asked for.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "mailbox.h"

namespace vlt::agent::test {

class MemoryMailbox : public Mailbox {
 public:
  std::vector<ReceivedMessage> messages;  // the mailbox as the server holds it
  std::vector<std::string> transcript;    // "open host user password", "count", "fetch 2", ...
  std::string openError;                  // not empty: open fails with it
  std::set<int> refused;                  // fetch answers Refused for these
  int brokenAtFetch = 0;                  // fetch of this index fails the session
  int brokenAtMark = 0;                   // marking this index fails the session
  int lastCopyId = 0;                     // fetch names unnamed copies "uid1", "uid2", ...

  Status open(const MailboxAccount& account, std::unique_ptr<MailboxSession>* session) override;

  // The messages' first lines, in order, for short assertions.
  std::vector<std::string> firstLines() const;
};

// A reply: `first` as its first line, then the quoted mail with the tag line `tagLine`.
ReceivedMessage reply(const std::string& from, const std::string& first, const std::string& tagLine,
                      const std::string& id = "");

}  // namespace vlt::agent::test

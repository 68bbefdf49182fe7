// The reply mailbox over the mail layer's POP3 client: the account's host ("host" or
// "host:port", port 110 by default), user, password and TLS mode, and each message
// decoded by the mail layer's reader. Used on the agent's main thread only.
#pragma once

#include "mailbox.h"

namespace vlt::agent {

class Pop3Mailbox : public Mailbox {
 public:
  // Error, saying which, when the host or the TLS mode cannot be read, or when the
  // server cannot be reached or refuses the log-in.
  Status open(const MailboxAccount& account, std::unique_ptr<MailboxSession>* session) override;
};

}  // namespace vlt::agent

// An agent whose workflow settings point at the private SMTP and POP3 servers (STLS,
// verified certificate), with the approver, clerk and agent mailboxes emptied; tests
// that need no mail servers are skipped when they are down.
#pragma once

#include <string>

#include "agent_fixture.h"
#include "popmailbox.h"
#include "support/mailbox.h"  // the maildirs (agent/ has a mailbox.h of its own)
#include "testenv.h"
#include "uEncrypt.h"

namespace vlt::agent::test {

inline const vlt::test::MailServer& server() { return vlt::test::mailServer(); }
inline std::string addr(const std::string& user) { return server().address(user); }

class RealMailAgentTest : public AgentTest {
 protected:
  void SetUp() override {
    if (!server().available()) GTEST_SKIP() << "no mail servers (./run servers up)";
    AgentTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* u : {"approver", "clerk", "agent"}) vlt::test::clearMailbox(u);
    setting("EMAILSERVER", server().host, "CONNECTIONS");
    setting("EMAILPORT", std::to_string(server().smtpPort), "CONNECTIONS");
    setting("EMAILDEFAULT", "Veltara <workflow@" + server().domain + ">", "CONNECTIONS");
    setting("POPHOSTNAME", server().host + ":" + std::to_string(server().pop3Port));
    setting("POPACCOUNTNAME", "agent");
    setting("POPPASSWORD", vlt::scramble(server().password("agent")));
    setting("POPTLS", "ON");
    setting("POPCAFILE", server().caFile);
    mailboxInUse_ = &pop3_;
  }

  Pop3Mailbox pop3_;
};

}  // namespace vlt::agent::test

// What the engine keeps for the replies to its e-mails: the repository's reply key (made
// at first use), the days a tag counts, and the record of each e-mail sent with a tag
// (WF_SENT_MAIL: e-mail id, Message-ID, instance, node, and its number among the node's
// e-mails). Called on the run's thread.
#pragma once
#include <optional>
#include <string>

#include "replytag.h"
#include "run.h"

namespace vlt::engine {

// The key that signs new tags: INTEGRATIONS/REPLYKEY. When it is empty (or its row is
// missing) a random key is stored first; of concurrent first uses one key wins and
// every run signs with it. nullopt, with a system-log row that never shows the key,
// when the stored key is damaged or none can be made.
std::optional<ReplyKey> replyKey(Run& run);

// INTEGRATIONS/REPLYTAGDAYS: 1 to 3650; anything else gives 30.
int replyTagDays(Run& run);

// The Message-ID (without angle brackets) of the e-mail with id `mailId` from `from` (a
// mailbox as the sender setting holds it): "vlt." + the id's hex + "@" + the sender's
// domain ("localhost" when it has none).
std::string messageIdFor(const MailId& mailId, const std::string& from);

// Records an e-mail about to be sent from `node`, numbered after the node's earlier ones
// in this instance. False (the failure reported) when it cannot be recorded.
bool recordSentMail(Run& run, const std::string& node, const MailId& mailId,
                    const std::string& messageId);

// Removes the record of an e-mail that was not sent after all.
void forgetSentMail(Run& run, const MailId& mailId);

}  // namespace vlt::engine

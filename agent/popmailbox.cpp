#include "popmailbox.h"

#include "claims.h"
#include "pop3.h"
#include "reader.h"

namespace vlt::agent {
namespace {

class Pop3MailboxSession : public MailboxSession {
 public:
  explicit Pop3MailboxSession(std::unique_ptr<mail::Pop3Session> pop) : pop_(std::move(pop)) {}

  Status count(int* messages) override {
    uint64_t bytes = 0;
    if (!pop_->stat(*messages, bytes)) return Status::Error(pop_->error());
    return Status::Ok();
  }

  FetchOutcome fetch(int index, ReceivedMessage* message, std::string* error) override {
    std::string raw, uid;
    if (!pop_->uniqueId(index, uid) && !pop_->usable()) {
      *error = pop_->error();
      return FetchOutcome::Failed;
    }
    if (!pop_->retrieve(index, raw)) {
      *error = pop_->error();
      return pop_->usable() ? FetchOutcome::Refused : FetchOutcome::Failed;
    }
    // A server without UIDL: every agent reads the same bytes of the same copy, and a
    // copy delivered anew differs at least in its trace fields.
    if (uid.empty()) uid = "sha256:" + hexSha256(raw);
    std::string why;
    auto read = mail::readMessage(raw, &why);
    raw.clear();
    raw.shrink_to_fit();  // the message's bytes are no longer needed beside its text
    if (!read) {
      // Not a message at all: nothing in it can name an instance, so it stays.
      *error = "Message " + std::to_string(index) + " cannot be read: " + why;
      return FetchOutcome::Refused;
    }
    *message = {std::move(read->fromAddress),
                std::move(read->messageId),
                std::move(read->bodyText),
                std::move(read->answers),
                std::move(read->authenticationResults),
                std::move(uid)};
    return FetchOutcome::Ok;
  }

  Status markDeleted(int index) override {
    if (!pop_->markDeleted(index)) return Status::Error(pop_->error());
    return Status::Ok();
  }

  Status commit() override {
    if (!pop_->quit()) return Status::Error(pop_->error());
    return Status::Ok();
  }

  // Destroying the client closes the connection without QUIT.
  void drop() override { pop_.reset(); }

 private:
  std::unique_ptr<mail::Pop3Session> pop_;
};

}  // namespace

Status Pop3Mailbox::open(const MailboxAccount& account, std::unique_ptr<MailboxSession>* session) {
  mail::Pop3Settings settings;
  if (!mail::parsePop3Host(account.host, settings.host, settings.port)) {
    return Status::Error("The POP3 host \"" + account.host +
                         "\" is not a host name or host:port with a port from 1 to 65535");
  }
  const auto tls = mail::parseTlsMode(account.tls);
  if (!tls) {
    return Status::Error("The POP3 TLS setting \"" + account.tls + "\" is not OFF, TRY or ON");
  }
  settings.tls = *tls;
  settings.caFile = account.caFile;
  settings.user = account.user;
  settings.password = account.password;
  std::string error;
  auto pop = mail::Pop3Session::open(settings, error);
  if (!pop) return Status::Error(error);
  *session = std::make_unique<Pop3MailboxSession>(std::move(pop));
  return Status::Ok();
}

}  // namespace vlt::agent

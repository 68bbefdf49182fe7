/*
 * Provides a mailbox held in memory. open appends the account to the transcript and, unless
 * openError is set, hands out a session bound to the mailbox. The session appends each request to
 * the transcript, serves fetches from messages with the configured faults, and keeps deletion
 * marks to itself. The marks are applied only on commit. drop, or destruction without commit,
 * leaves messages untouched. reply builds a message whose tag line sits inside quoted text.
 */
#include "memorymailbox.h"

#include "replies.h"

namespace vlt::agent::test {
namespace {

class MemorySession : public MailboxSession {
 public:
  explicit MemorySession(MemoryMailbox& box) : box_(box) {}
  ~MemorySession() override {
    // A session destroyed without commit acts like a broken one: "drop" is recorded and its marks
    // are lost.
    if (!closed_) drop();
  }

  Status count(int* messages) override {
    box_.transcript.push_back("count");
    *messages = static_cast<int>(box_.messages.size());
    return Status::Ok();
  }

  FetchOutcome fetch(int index, ReceivedMessage* message, std::string* error) override {
    box_.transcript.push_back("fetch " + std::to_string(index));
    // Checked before the bounds and refused set, so this index fails the session even when the
    // message exists.
    if (index == box_.brokenAtFetch) {
      *error = "connection reset by peer";
      return FetchOutcome::Failed;
    }
    if (box_.refused.count(index) || index < 1 || index > static_cast<int>(box_.messages.size())) {
      *error = "-ERR no such message";
      return FetchOutcome::Refused;
    }
    ReceivedMessage& stored = box_.messages[static_cast<size_t>(index - 1)];
    // As a server names its copies (UIDL): once, for good.
    if (stored.copyId.empty()) stored.copyId = "uid" + std::to_string(++box_.lastCopyId);
    *message = stored;
    return FetchOutcome::Ok;
  }

  Status markDeleted(int index) override {
    box_.transcript.push_back("dele " + std::to_string(index));
    // A failed mark is not remembered.
    if (index == box_.brokenAtMark) return Status::Error("connection reset by peer");
    marked_.insert(index);
    return Status::Ok();
  }

  Status commit() override {
    box_.transcript.push_back("quit");
    closed_ = true;
    std::vector<ReceivedMessage> kept;
    for (size_t i = 0; i < box_.messages.size(); ++i) {
      // Indexes are 1-based. With marks {2} out of three messages, messages 1 and 3 are kept and
      // become 1 and 2.
      if (!marked_.count(static_cast<int>(i) + 1)) kept.push_back(box_.messages[i]);
    }
    box_.messages = std::move(kept);
    return Status::Ok();
  }

  void drop() override {
    box_.transcript.push_back("drop");
    closed_ = true;
  }

 private:
  MemoryMailbox& box_;
  std::set<int> marked_;
  bool closed_ = false;
};

}  // namespace

Status MemoryMailbox::open(const MailboxAccount& account,
                           std::unique_ptr<MailboxSession>* session) {
  transcript.push_back("open " + account.host + " " + account.user + " " + account.password);
  if (!openError.empty()) return Status::Error(openError);
  *session = std::make_unique<MemorySession>(*this);
  return Status::Ok();
}

std::vector<std::string> MemoryMailbox::firstLines() const {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    const auto lines = bodyLines(m.bodyText);
    // An empty body gives an empty first line.
    out.push_back(lines.empty() ? "" : lines[0]);
  }
  return out;
}

ReceivedMessage reply(const std::string& from, const std::string& first, const std::string& tagLine,
                      const std::string& id) {
  // The body is the first line, a blank line, then quoted text ending with the tag line, each line
  // ended by CRLF.
  return {from,
          id,
          first + "\r\n\r\nOn Monday the workflow wrote:\r\n> Please approve.\r\n>\r\n> \r\n> " +
              tagLine + "\r\n",
          {},
          {}};
}

}  // namespace vlt::agent::test

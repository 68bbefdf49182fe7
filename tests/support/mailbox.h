// What the private mail servers delivered, read straight from the maildir mailboxes,
// for tests that send mail. Tests that use mailboxes hold the ctest resource lock
// "vlt_mailboxes", so that none empties a box another is reading. Test thread only.
#pragma once
#include <string>
#include <vector>

namespace vlt::test {

// Removes every message of `user`'s mailbox (while no POP3 session is open on it).
void clearMailbox(const std::string& user);

// The messages in `user`'s mailbox, oldest first, once at least `count` are there
// (delivery goes through a queue); what is there after 30 seconds otherwise. With
// count 0 it waits a little for stragglers and returns what came.
std::vector<std::string> mailboxMessages(const std::string& user, size_t count);

// The value of the first header `name` (case-insensitive) of a message, unfolded;
// "" when there is none.
std::string headerOf(const std::string& message, const std::string& name);

// Every header line name of a message, in order ("From", "To", ...).
std::vector<std::string> headerNames(const std::string& message);

// The body: everything after the first empty line.
std::string bodyOf(const std::string& message);

}  // namespace vlt::test

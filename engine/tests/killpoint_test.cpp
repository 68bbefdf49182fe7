// Kill points: the vltengine program is killed (SIGKILL) just before each statement of a
// whole run in turn, and the next run must finish the instance exactly as an undisturbed
// run does: same edge rows, same status, one log row per node run, and an SQL node's
// insert done once. The statements are counted by a relay between the engine and the
// private server; it is a stand-in only in that it counts commands and kills, every byte
// goes to the real server and back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "e2e_fixture.h"
#include "procs.h"
#include "testenv.h"

namespace vlt::engine::test {
namespace {

// A TCP relay to the private server that numbers the commands clients send (a packet
// with sequence number 0 after the log-in) and, at command number `killAt`, kills the
// engine instead of passing the command on, or drops the session there (before the
// command, or after passing it on, so that the server runs it and its answer is lost).
// One client at a time.
class KillingRelay {
 public:
  KillingRelay(std::string host, int port) : host_(std::move(host)), port_(port) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "relay: " << strerror(errno);
      return;
    }
    listenPort_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~KillingRelay() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  int port() const { return listenPort_; }
  enum class Fault { Kill, Cut, CutAfterPassingOn };
  // Arms the relay for the next engine: at command `killAt` (0: never) kill `pid`, or
  // drop the session and let the engine connect again.
  void arm(int killAt, Fault fault = Fault::Kill) {
    std::lock_guard<std::mutex> lock(mutex_);
    killAt_ = killAt;
    fault_ = fault;
    pid_ = 0;
    commands_.clear();
    killed_ = false;
  }
  void setPid(int pid) { pid_ = pid; }
  // The commands that passed (and the one that was refused), as their first bytes.
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  bool killed() const { return killed_; }

 private:
  void serve() {
    while (!stop_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      relay(client);
      close(client);
    }
  }

  int connectUpstream() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, host_ == "localhost" ? "127.0.0.1" : host_.c_str(), &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // Copies both ways; the client's stream is cut into frames (the header is 4 bytes,
  // 7 once commands are compressed; the length and sequence number sit in the same
  // place in both) so that each command can be seen before it is passed on.
  void relay(int client) {
    const int server = connectUpstream();
    if (server < 0) return;
    std::string pending;
    bool compressed = false, loggedIn = false;
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buf[65536];
    for (;;) {
      if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
      if (stop_) break;
      if (fds[1].revents) {
        const ssize_t n = read(server, buf, sizeof buf);
        if (n <= 0 || write(client, buf, size_t(n)) != n) break;
      }
      if (!fds[0].revents) continue;
      const ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, size_t(n));
      bool refuse = false;
      size_t done = 0;
      for (;;) {
        if (pending.size() - done < 4) break;
        const auto* p = reinterpret_cast<const unsigned char*>(pending.data() + done);
        const size_t length = p[0] | p[1] << 8 | p[2] << 16;
        const int seq = p[3];
        if (!loggedIn && seq == 0) loggedIn = true;  // the first command after the log-in
        const size_t header = loggedIn && compressed ? 7 : 4;
        if (pending.size() - done < header + length) break;
        if (!loggedIn && seq == 1 && length >= 4) compressed = (p[4] & 0x20) != 0;
        if (loggedIn && seq == 0 && note(pending.substr(done, header + length), header)) {
          refuse = true;
          if (fault_ == Fault::CutAfterPassingOn) done += header + length;
          break;
        }
        done += header + length;
      }
      if (refuse && fault_ == Fault::CutAfterPassingOn) {
        // The server gets the command and answers; the answer never arrives.
        if (write(server, pending.data(), done) == ssize_t(done)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
      }
      if (refuse) break;
      if (done > 0 && write(server, pending.data(), done) != ssize_t(done)) break;
      pending.erase(0, done);
    }
    close(server);
  }

  // Notes a command (its frame, header included); true when it is the one at which the
  // engine dies.
  bool note(const std::string& frame, size_t header) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A compressed frame whose uncompressed length is 0 carries a plain packet.
    std::string text = "<compressed>";
    if (header == 4) {
      text = frame.substr(4);
    } else if (frame.compare(4, 3, std::string(3, '\0')) == 0 && frame.size() > 11) {
      text = frame.substr(11);
    }
    if (!text.empty() && text[0] == 1) text = "<quit>";
    if (!text.empty() && text[0] == 3) text = text.substr(1);
    commands_.push_back(text.substr(0, 200));
    if (killAt_ == 0 || static_cast<int>(commands_.size()) != killAt_) return false;
    killed_ = true;
    if (fault_ != Fault::Kill) return true;
    while (pid_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid_, SIGKILL);
    return true;
  }

  std::string host_;
  int port_;
  int listener_ = -1;
  int listenPort_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  int killAt_ = 0;
  Fault fault_ = Fault::Kill;
  std::atomic<int> pid_{0};
  std::atomic<bool> killed_{false};
  std::vector<std::string> commands_;
};

class KillPoints : public EngineE2E {
 protected:
  // Points the profile at `host`.
  void profileHost(const std::string& host) {
    const auto& server = vlt::test::mysqlServer();
    ASSERT_TRUE(vlt::writeProfile(wf_, {"MySQL", host, wf_, server.user, server.password}).ok());
  }

  // Everything the instance left that a correct run decides: status, edge rows with
  // their results, the nodes of the log in order of their names, the SQL nodes' rows.
  std::vector<std::string> outcome(int instance) {
    std::vector<std::string> out = {"status " + status("P", instance)};
    for (const std::string& e : edges("P", instance)) out.push_back("edge " + e);
    for (const std::string& v :
         rows("select NODE, NEXT_NODE, VAL from WF_INSTANCE_NODE where PROCESS = 'P' and "
              "INSTANCE = " +
              std::to_string(instance) + " order by NODE, NEXT_NODE")) {
      out.push_back("val " + v);
    }
    for (const std::string& l :
         rows("select NODE, count(*) from WF_INSTANCE_LOG where PROCESS = 'P' and INSTANCE = " +
              std::to_string(instance) + " group by NODE order by NODE")) {
      out.push_back("log " + l);
    }
    for (const std::string& t : rows("select NODE, count(*) from TALLY where INSTANCE = " +
                                     std::to_string(instance) + " group by NODE order by NODE")) {
      out.push_back("tally " + t);
    }
    return out;
  }
};

TEST_F(KillPoints, EveryStatementOfARunIsAKillPointTheNextRunRecoversFrom) {
  // S (SQL insert, two edges) -> D (decision on the parameter) -> A (SQL insert) -> E
  // (end); D -> B (tried, not taken) -> E; S -> M (Message, last node).
  sql("create table TALLY (NODE varchar(10), INSTANCE int)");
  process("P", "ANSWER;", "S");
  node("P", "S", "SQL", "insert into TALLY values ('S', :I)");
  node("P", "D", "Decision", "parameter.4:A=Yes;B=No;");
  node("P", "A", "SQL", "insert into TALLY values ('A', :I)");
  node("P", "B", "Message");
  node("P", "M", "Message");
  node("P", "E", "Message", "", "Y");
  edge("P", "S", "D");
  edge("P", "S", "M");
  edge("P", "D", "A");
  edge("P", "D", "B");
  edge("P", "A", "E");
  edge("P", "B", "E");
  edge("P", "M", "");
  edge("P", "E", "");
  bind("P", "S", ":I", "parameter.3");
  bind("P", "A", ":I", "parameter.3");

  const auto& server = vlt::test::mysqlServer();
  const std::string direct = server.host + ":" + std::to_string(server.port);
  KillingRelay relay(server.host, server.port);
  ASSERT_GT(relay.port(), 0);
  const std::string relayed = "127.0.0.1:" + std::to_string(relay.port());

  // An undisturbed run, whose commands are the kill points.
  profileHost(relayed);
  relay.arm(0);
  int pid = startEngine({"P", "0", "Yes"});
  relay.setPid(pid);
  ASSERT_EQ(wait(pid).status, 0);
  const std::vector<std::string> statements = relay.commands();
  const std::vector<std::string> expected = outcome(1);
  ASSERT_EQ(expected.front(), "status CMP");
  ASSERT_GT(statements.size(), 20u);

  std::string table = "kill point | statement not sent | outcome\n";
  for (size_t k = 1; k <= statements.size(); ++k) {
    const int instance = static_cast<int>(k) + 1;
    const std::string number = std::to_string(instance);
    profileHost(relayed);
    relay.arm(static_cast<int>(k));
    pid = startEngine({"P", "0", "Yes"});
    relay.setPid(pid);
    wait(pid);
    // The killed engine's claim on its instance outlives it until its lifetime ends;
    // the next run comes after that, as it would with the agent.
    sql("update WF_INSTANCE set CLAIM_EXPIRES = '2000-01-01 00:00:00' where CLAIM_OWNER is not "
        "null");
    // The next run, as the agent starts it: for a pending instance with a pending edge
    // (its pending scan), or for the request again when the instance never came to be
    // (a run named after a number that has no rows creates the instance anew).
    profileHost(direct);
    const bool pending =
        one("select count(*) from WF_INSTANCE A where PROCESS = 'P' and INSTANCE = " + number +
            " and STATUS = 'PND' and exists (select 1 from WF_INSTANCE_NODE where PROCESS = "
            "A.PROCESS and INSTANCE = A.INSTANCE and NODE_STATUS = 'PND')") != "0";
    const bool missing =
        one("select count(*) from WF_INSTANCE where PROCESS = 'P' and INSTANCE = " + number) == "0";
    if (pending || missing) {
      ASSERT_EQ(engine({"P", number, "Yes"}).status, 0);
    }
    const std::vector<std::string> got = outcome(instance);
    EXPECT_EQ(got, expected) << "killed before statement " << k << ": " << statements[k - 1];
    std::string shown = statements[k - 1].substr(0, 90);
    for (char& c : shown) c = c == '\n' || c == '\r' ? ' ' : c;
    table += std::to_string(k) + " | " + shown + " | " +
             (missing ? "no instance; the request again creates it, " : "") +
             (pending   ? "resumed, "
              : missing ? ""
                        : "nothing left to do, ") +
             (got == expected ? "same outcome" : "DIFFERENT") + "\n";
  }
  EXPECT_EQ(systemLog(), std::vector<std::string>());
  std::cout << table;
}

// A session lost while a new instance is made: at a statement of its transaction (the
// server rolls it back), the run connects again and makes it; right after its COMMIT went
// out (the server committed, the run could not hear so), the run finds the instance by
// its claim. Either way the instance is made once and walked: the agent has already
// deleted the request.
TEST_F(KillPoints, ASessionLostWhileAnInstanceIsMadeLeavesOneInstance) {
  process("P", "A;", "S");
  node("P", "S", "Message");
  node("P", "E", "Message", "", "Y");
  edge("P", "S", "E");
  edge("P", "E", "");
  const auto& server = vlt::test::mysqlServer();
  KillingRelay relay(server.host, server.port);
  ASSERT_GT(relay.port(), 0);
  profileHost("127.0.0.1:" + std::to_string(relay.port()));
  relay.arm(0);
  int pid = startEngine({"P", "0", "undisturbed"});
  relay.setPid(pid);
  ASSERT_EQ(wait(pid).status, 0);
  const std::vector<std::string> commands = relay.commands();

  const struct {
    const char* command;
    KillingRelay::Fault fault;
  } cases[] = {{"insert into WF_INSTANCE (", KillingRelay::Fault::Cut},
               {"commit", KillingRelay::Fault::CutAfterPassingOn}};
  int instance = 1;
  for (const auto& c : cases) {
    const auto at = std::find_if(commands.begin(), commands.end(), [&](const std::string& s) {
      return strncasecmp(s.c_str(), c.command, strlen(c.command)) == 0;
    });
    ASSERT_NE(at, commands.end()) << c.command;
    relay.arm(static_cast<int>(at - commands.begin()) + 1, c.fault);
    pid = startEngine({"P", "0", c.command});
    relay.setPid(pid);
    ASSERT_EQ(wait(pid).status, 0);
    ++instance;
    EXPECT_TRUE(relay.killed()) << c.command;
    EXPECT_EQ(one("select count(*) from WF_INSTANCE"), std::to_string(instance))
        << c.command << ": made once";
    EXPECT_EQ(status("P", instance), "CMP") << c.command;
    EXPECT_EQ(
        one("select count(*) from WF_INSTANCE_LOG where INSTANCE = " + std::to_string(instance)),
        "2")
        << c.command;
  }
}

}  // namespace
}  // namespace vlt::engine::test

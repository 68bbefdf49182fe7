#include "service.h"

#include <algorithm>
#include <ctime>
#include <functional>

#include "claims.h"
#include "inifile.h"
#include "process.h"
#include "procs.h"
#include "replies.h"
#include "schema.h"
#include "uEncrypt.h"

namespace vlt::agent {
namespace {

using Clock = TickSchedule::Clock;
using namespace schema;

using Value = ItemValue;
using Row = std::vector<Value>;

// The rows of an opened query (the runner leaves a failed one closed: no rows); the
// query is closed afterwards, so starting engines never holds a cursor open.
std::vector<Row> readRows(Tdm& dm, dbx::Query& q) {
  std::vector<Row> rows;
  runSql(dm, q, kOpen);
  try {
    for (; q.active() && !q.eof(); q.next()) {
      Row row;
      for (int i = 0; i < q.fieldCount(); ++i) {
        const bool null = q.isNull(i);
        row.push_back({null, null ? std::string() : q.asString(i)});
      }
      rows.push_back(std::move(row));
    }
  } catch (const std::exception& e) {
    if (SqlReportSink* sink = dm.reportSink()) sink->report(sqlErrorReport(q.sql(), e.what()));
  }
  q.close();
  return rows;
}

// The engine's arguments from the parameter string "profile v1 v2 ...": the values are
// split at their blanks, the profile stays one argument.
std::vector<std::string> engineArgs(const std::string& profile,
                                    std::initializer_list<std::string_view> values) {
  std::vector<std::string> args = {profile};
  for (auto v : values) {
    for (auto& word : splitAtBlanks(v)) args.push_back(std::move(word));
  }
  return args;
}

// A request names an instance of its own only with a number other than 0; 0 (and
// anything else) asks for a new one, which no other engine can be working on.
std::string requestKey(const std::string& process, const std::string& instance) {
  const bool number =
      !instance.empty() && instance.size() <= 9 &&
      std::all_of(instance.begin(), instance.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      instance.find_first_not_of('0') != std::string::npos;
  return number ? EngineStarter::key(process, instance) : std::string();
}

std::string replyClaimKey(const ReceivedMessage& message) {
  if (!message.messageId.empty()) return message.messageId;
  // Without a Message-ID: the sender and the body name the reply.
  return "nomsgid:" + message.fromAddress + "\n" + message.bodyText;
}

// The claim key of a request: its three values, each marked as NULL or as text, so
// that no two different requests share a key.
std::string requestClaimKey(const Value& process, const Value& instance, const Value& custom) {
  std::string key;
  for (const Value* v : {&process, &instance, &custom}) {
    // Appended piece by piece: GCC 12 sees an overlapping copy in the chained form.
    if (v->null) {
      key += 'N';
      continue;
    }
    key += 'V';
    key += std::to_string(v->text.size());
    key += ':';
    key += v->text;
  }
  return key;
}

// One query on the workflow connection with text parameters, through the runner; its
// rows (none when it failed).
std::vector<Row> select(Tdm& dm, const std::string& sql,
                        std::initializer_list<std::string_view> params) {
  dbx::Query& q = dm.sqlVLT;
  q.setParamCheck(true);
  try {
    q.setSql(sql);
    int n = 0;
    for (auto p : params) q.bindString(++n, std::string(p));
  } catch (const std::exception& e) {
    if (SqlReportSink* sink = dm.reportSink()) sink->report(sqlErrorReport(sql, e.what()));
    return {};
  }
  return readRows(dm, q);
}

std::string trimmedText(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '	')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '	')) s.remove_suffix(1);
  return std::string(s);
}

// Text from a reply as a report may quote it: control characters as "?", at most 200
// bytes.
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 200)) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 0x20 || u == 0x7F ? '?' : c;
  }
  return out;
}

// Seconds since 1970 as "yyyy-mm-dd hh:mm UTC".
std::string utcText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}

// The first line as it decides: blanks around it dropped, each run of blanks inside as
// one space, ASCII letters in lower case (answers are compared without regard to case
// by the usual collations), so that a respelt replay counts as the same answer.
std::string normalisedAnswer(std::string_view line) {
  std::string out;
  bool blank = false;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// A copy's name behind "#" in its claims' owner: the owner column holds 128 characters.
constexpr size_t kCopyNameSize = 16;
constexpr size_t kOwnerSize = 128;

}  // namespace

std::string replyClaimOwner(const std::string& owner, const std::string& mailbox,
                            const std::string& copyId) {
  const std::string copy = hexSha256(mailbox + "\n" + copyId).substr(0, kCopyNameSize);
  return owner.substr(0, kOwnerSize - 1 - kCopyNameSize) + "#" + copy;
}

TVeltaraAgent::TVeltaraAgent(platform::EventLog& log, Mailbox* mailbox, std::string enginePath)
    : log_(log), mailbox_(mailbox), engines_(std::move(enginePath)) {
  dm_.setReportSink(this);
}

TVeltaraAgent::~TVeltaraAgent() { ServiceStop(); }

void TVeltaraAgent::report(const std::string& text) { logError(text); }

void TVeltaraAgent::logError(const std::string& text, int eventId) { log_.error(text, eventId); }

bool TVeltaraAgent::ServiceStart(const std::string& profile) {
  if (profile.empty()) {
    logError("Start parameter needed to identify the workflow database.");
    return false;
  }
  profile_ = profile;
  if (const std::string problem = profileProblem(profile_); !problem.empty()) {
    logError("Unable to connect to the workflow database: " + problem);
    return false;
  }
  const Status s = openConnection(dm_.VLT, readProfile(profile_));
  if (!s.ok()) {
    logError(s.message());
    return false;
  }
  ensureConnections();  // the corporate connection, as the engine opens it
  return true;
}

void TVeltaraAgent::ServiceStop() {
  engines_.waitAll();
  dm_.CORP.close();
  dm_.VLT.close();
}

bool TVeltaraAgent::alive(dbx::Query& probe) {
  try {
    probe.setSql("select 1");
    probe.open();
    probe.close();
    return true;
  } catch (const std::exception&) {
    probe.close();
    return false;
  }
}

// A server that went away (restart, network) leaves its connection dead; each tick
// finds out with one cheap statement and connects again, so the agent never needs a
// restart. Settings and profile are read afresh, as the engine reads them per run.
void TVeltaraAgent::ensureConnections() {
  if (!dm_.VLT.connected() || !alive(dm_.sqlVLT)) {
    const Status s = openConnection(dm_.VLT, readProfile(profile_));
    if (!s.ok()) logError("Unable to connect to the workflow database: " + s.message());
  }
  if (!dm_.VLT.connected()) return;  // the corporate settings live there
  if (!dm_.CORP.connected() || !alive(dm_.sqlCORP)) {
    const Status s = openConnection(dm_.CORP, corporateValues(dm_));
    if (!s.ok()) logError("Could not connect to the corporate database:" + s.message());
  }
}

void TVeltaraAgent::readEngineLimit() {
  const auto n = pollMinutes(readSetting(dm_, kIntegrations, kMaxEngines));
  engines_.setLimit(n && *n > 0 ? static_cast<int>(std::min<int64_t>(*n, 1000))
                                : kDefaultMaxEngines);
  const auto ttl = pollMinutes(readSetting(dm_, kIntegrations, kClaimSeconds));
  claimTtl_ =
      std::chrono::seconds(ttl && *ttl > 0 ? std::min<int64_t>(*ttl, 86400) : kDefaultClaimSeconds);
}

void TVeltaraAgent::Timer1Timer(TickSchedule& schedule, Clock::time_point now,
                                std::chrono::milliseconds minute) {
  schedule.tickStarted(now);
  ensureConnections();
  if (!refreshInterval(schedule, now, minute)) return;
  readEngineLimit();
  interfaceScan();
  pendingScan();
  mailIntake();
  deadlineScan();
}

bool TVeltaraAgent::refreshInterval(TickSchedule& schedule, Clock::time_point now,
                                    std::chrono::milliseconds minute) {
  const std::string text = readSetting(dm_, kIntegrations, kDbPoleMins);
  const auto minutes = pollMinutes(text);
  if (!minutes) {
    logError("'" + text + "' is not a valid integer value", kTickEvent);
    return false;
  }
  schedule.setInterval(*minutes * minute, now);
  return true;
}

void TVeltaraAgent::interfaceScan() {
  const std::string process = readSetting(dm_, kIntegrations, kParmProcess);
  const std::string instance = readSetting(dm_, kIntegrations, kParmInstance);
  const std::string custom = readSetting(dm_, kIntegrations, kParmCustom);
  const std::string table = readSetting(dm_, kIntegrations, kInterfaceTable);
  dbx::Query& scan = dm_.sqlCORP;
  // The items come from the settings as they stand; a ":" in them is text.
  scan.setParamCheck(false);
  scan.setSql("select distinct " + process + "," + instance + "," + custom + " from " + table);
  std::vector<Row> rows = readRows(dm_, scan);
  if (rows.empty()) return;
  const std::string deleteSql =
      requestDeleteSql(readSetting(dm_, kConnections, kCorpType), table, process, instance, custom);
  // A claim decides which agent starts a request (claims.h). The claim of a handled
  // request lives one request lifetime from its claiming; a scan is acted on for half
  // of it, then read again, so that a request another agent handled after this scan
  // read it finds its claim and is not started again. The lifetime is short: a request
  // equal to one handled before (the same three values) waits until that claim is gone.
  const std::chrono::seconds requestTtl = std::min(claimTtl_, kRequestClaimLifetime);
  // Expired request claims only take room (a new claim takes an expired one over): they
  // are cleared once per half lifetime, not for every scan.
  if (const auto now = std::chrono::steady_clock::now(); now - purgedAt_ >= requestTtl / 2) {
    claims_.purge(kClaimRequest, std::chrono::seconds(0));
    purgedAt_ = now;
  }
  while (!rows.empty()) {
    const auto scanned = std::chrono::steady_clock::now();
    bool stale = false;
    for (const Row& row : rows) {
      if (row.size() < 3) break;
      engines_.waitForRoom();  // before the claim, so that it is not spent waiting
      if (std::chrono::steady_clock::now() - scanned > requestTtl / 2) {
        stale = true;
        break;
      }
      handleRequest(row[0], row[1], row[2], deleteSql, requestTtl);
    }
    if (!stale) break;
    scan.setSql(scan.sql());
    rows = readRows(dm_, scan);
  }
  // New instances get their numbers inside their engines: the pending scan must not
  // take one of them for an instance that nobody is working on.
  engines_.waitForRequests();
}

void TVeltaraAgent::handleRequest(const Value& process, const Value& instance, const Value& custom,
                                  const std::string& deleteSql, std::chrono::seconds ttl) {
  const std::string key = requestClaimKey(process, instance, custom);
  const std::string resumes = requestKey(process.text, instance.text);
  // A request is claimed as acted on for its lifetime, in one statement: nobody starts
  // it again within the lifetime, and the engine has nothing to finish. Held or
  // Finished: an engine was started for these values within the lifetime; the row is
  // that request (its agent did not get to the delete) or an equal one made since, and
  // waits until the claim has expired. An engine for a request that names an instance
  // waits while another engine walks that instance.
  const ClaimResult claimed = claims_.claimFor(kClaimRequest, key, owner_, ttl);
  if (claimed.status == ClaimStatus::Failed) {
    logError("A claim could not be taken: " + claims_.lastError());
  }
  if (claimed.status != ClaimStatus::Claimed) return;
  // The engine acts once the request has left the table: it waits for the word said
  // after the delete, and deletes the request itself if this agent ends before it.
  platform::WordPipe word;
  const auto value = [](const Value& v) {
    return v.null ? std::nullopt : std::optional<std::string>(v.text);
  };
  std::vector<std::string> env = agentRunEnvironment(kAgentRunRequest, claimTtl_);
  env.push_back(
      requestEnvironment({value(process), value(instance), value(custom), claimKey(key), owner_}));
  const Status started =
      word.ok() ? engines_.start(engineArgs(profile_, {process.text, instance.text, custom.text}),
                                 resumes, true, env, word.readEnd())
                : Status::Error("no channel to the engine could be made");
  word.closeReadEnd();
  if (!started.ok()) {
    // The request stays, so the next tick tries again.
    claims_.drop(kClaimRequest, key, owner_);
    logError("The engine could not be started: " + started.message());
    return;
  }
  const std::optional<int64_t> deleted = deleteRequest(deleteSql, process, instance, custom);
  if (deleted && *deleted > 0) {
    word.say('y');
  } else if (deleted) {
    // Gone already: another agent took the request over after its claim's lifetime
    // and acts on it.
    word.say('n');
  }
  // A delete that failed may still have taken effect: no word, and the engine takes the
  // claim over and deletes the request itself.
}

std::optional<int64_t> TVeltaraAgent::deleteRequest(const std::string& deleteSql,
                                                    const Value& process, const Value& instance,
                                                    const Value& custom) {
  dbx::Query& del = sqlCORPGeneral2_;
  std::optional<int64_t> deleted;
  try {
    del.setSql(deleteSql);
    const Value* values[] = {&process, &instance, &custom};
    for (int i = 0; i < 3; ++i) {
      if (values[i]->null) {
        del.bindNull(i + 1);
      } else {
        del.bindString(i + 1, values[i]->text);
      }
    }
    deleted = execSqlChecked(dm_, del);
  } catch (const std::exception& e) {
    report(sqlErrorReport(deleteSql, e.what()));
  }
  del.close();
  return deleted;
}

void TVeltaraAgent::pendingScan() {
  dbx::Query& q = dm_.sqlVLT;
  q.setParamCheck(true);
  // Instances that an engine (of any agent) walks now are left out: their claim lives.
  q.setSql(
      "select PROCESS, INSTANCE, PARMETC from WF_INSTANCE A where STATUS = 'PND' and exists "
      "(select 1 from WF_INSTANCE_NODE where PROCESS = A.PROCESS and INSTANCE = A.INSTANCE and "
      "NODE_STATUS = 'PND') and (CLAIM_EXPIRES is null or CLAIM_EXPIRES < :1)");
  try {
    q.bindDateTime(1, utcNow());
  } catch (const std::exception& e) {
    report(sqlErrorReport(q.sql(), e.what()));
    return;
  }
  for (const Row& row : readRows(dm_, q)) {
    if (row.size() < 3) break;
    const std::string key = EngineStarter::key(row[0].text, row[1].text);
    // An engine of ours still works on it; a later tick looks again.
    if (engines_.runs(key)) continue;
    const Status s = engines_.start(engineArgs(profile_, {row[0].text, row[1].text, row[2].text}),
                                    key, false, agentRunEnvironment(kAgentRunPending, claimTtl_));
    if (!s.ok()) logError("The engine could not be started: " + s.message());
  }
}

std::string TVeltaraAgent::instanceStatus(const std::string& process, const std::string& instance) {
  const auto rows =
      select(dm_, "select STATUS from WF_INSTANCE where PROCESS = :1 and INSTANCE = :2",
             {process, instance});
  if (rows.empty()) return {};
  return rows[0].empty() || rows[0][0].text.empty() ? std::string("?") : rows[0][0].text;
}

std::string TVeltaraAgent::sentMailAnswered(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    const auto rows = select(dm_, "select MAIL_ID from WF_SENT_MAIL where MESSAGE_ID = :1", {id});
    if (!rows.empty() && !rows[0].empty()) return rows[0][0].text;
  }
  return {};
}

std::optional<TVeltaraAgent::SentMail> TVeltaraAgent::sentMail(const std::string& mailId) {
  const auto rows = select(
      dm_, "select PROCESS, INSTANCE, NODE, SEQ from WF_SENT_MAIL where MAIL_ID = :1", {mailId});
  if (rows.empty() || rows[0].size() < 4) return std::nullopt;
  return SentMail{rows[0][0].text, rows[0][1].text, rows[0][2].text, rows[0][3].text};
}

bool TVeltaraAgent::superseded(const SentMail& mail) {
  return !select(dm_,
                 "select 1 from WF_SENT_MAIL where PROCESS = :1 and INSTANCE = :2 and NODE = :3 "
                 "and SEQ > :4",
                 {mail.process, mail.instance, mail.node, mail.seq})
              .empty();
}

bool TVeltaraAgent::senderIsRecipient(const std::string& sender, const std::string& process,
                                      const std::string& instance) {
  if (sender.empty()) return false;
  dbx::Query& q = dm_.sqlVLT;
  q.setParamCheck(true);
  try {
    q.setSql("select EMAIL_TO, EMAIL_CC from WF_INSTANCE_LOG where PROCESS = :1 and INSTANCE = :2");
    q.bindString(1, process);
    q.bindString(2, instance);
  } catch (const std::exception& e) {
    report(sqlErrorReport(q.sql(), e.what()));
    return false;
  }
  for (const Row& row : readRows(dm_, q)) {
    for (const Value& list : row) {
      for (const auto& address : addressesIn(list.text)) {
        if (sameAddress(address, sender)) return true;
      }
    }
  }
  return false;
}

void TVeltaraAgent::reportOnce(const ReceivedMessage& message, const std::string& text) {
  const std::string id =
      message.messageId.empty()
          ? message.fromAddress + '\n' + std::to_string(std::hash<std::string>{}(message.bodyText))
          : message.messageId;
  if (reported_.insert(id).second) logError(text);
}

TVeltaraAgent::ReplyRules TVeltaraAgent::readReplyRules() {
  ReplyRules rules;
  for (auto id : {kReplyKey, kReplyKeyPrevious}) {
    if (auto key = readStoredReplyKey(readSetting(dm_, kIntegrations, id))) {
      rules.keys.push_back(*key);
    }
  }
  rules.acceptUnsigned = acceptsUnsignedTags();
  rules.authservId = readSetting(dm_, kIntegrations, kAuthServId);
  rules.checkSender = !sameAddress(readSetting(dm_, kIntegrations, kReplySenderCheck), "OFF");
  return rules;
}

// "ON" accepts them; so does a repository that predates the setting (its row is
// missing): it was installed when every tag was unsigned.
bool TVeltaraAgent::acceptsUnsignedTags() {
  const auto rows =
      select(dm_, "select VAL from WF_SETTINGS where SECTION = :1 and IDENTIFIER = :2",
             {kIntegrations, kUnsignedTags});
  if (rows.empty()) return true;
  return !rows[0].empty() && sameAddress(trimmedText(rows[0][0].text), "ON");
}

bool TVeltaraAgent::judgeReply(const ReceivedMessage& message, const ReplyRules& rules,
                               Reply* reply) {
  const std::vector<TagCandidate> candidates = findTags(message.bodyText);
  if (candidates.empty()) return false;
  reply->owner = replyClaimOwner(owner_, rules.mailbox, message.copyId);
  std::string why;
  if (checkReply(message, candidates, rules, reply, &why)) return true;
  // A reply that acted before fails the checks that the instance's progress since
  // (completed, mailed anew) changes: its finished claim tells it. One that passes them
  // finds its claim when it claims (actOnReply).
  const auto finished =
      select(dm_, "select OWNER from WF_CLAIM where KIND = :1 and CLAIM_KEY = :2 and STATE = 'FIN'",
             {kClaimMessage, claimKey(replyClaimKey(message))});
  if (!finished.empty() && !finished[0].empty()) {
    reply->actedHere = actedHere(message, *reply, finished[0][0].text);
    return reply->actedHere;
  }
  if (!why.empty()) reportOnce(message, why);
  return false;
}

bool TVeltaraAgent::checkReply(const ReceivedMessage& message,
                               const std::vector<TagCandidate>& candidates, const ReplyRules& rules,
                               Reply* reply, std::string* why) {
  const auto reject = [&](std::string text) {
    *why = std::move(text);
    return false;
  };
  // A reply that names an e-mail this repository sent counts only with that e-mail's
  // tag: a tag above it (spelt by a value in the body) cannot steer it elsewhere.
  const std::string answered = sentMailAnswered(message.answers);
  const TagCandidate* chosen = &candidates.front();
  std::optional<ParsedReplyTag> parsed;
  if (!answered.empty()) {
    chosen = nullptr;
    for (const TagCandidate& c : candidates) {
      parsed = parseReplyTag(c.signedText);
      if (parsed && mailIdHex(parsed->tag.mailId) == answered) {
        chosen = &c;
        break;
      }
    }
    if (!chosen) {
      const auto mail = sentMail(answered);
      if (mail && instanceStatus(mail->process, mail->instance).empty()) return false;
      return reject("A reply to the e-mail " + answered +
                    (mail ? " of process " + shown(mail->process) + ", instance " + mail->instance
                          : std::string()) +
                    " stays in the mailbox: it does not carry that e-mail's tag.");
    }
  } else {
    parsed = parseReplyTag(chosen->signedText);
  }

  std::string process, instance;
  const std::string answer(firstLine(message.bodyText));
  const time_t now = std::time(nullptr);
  if (parsed) {
    const ReplyTag& tag = parsed->tag;
    // Tags of another repository (another agent's profile) are that agent's business.
    if (tag.profile != profile_) return false;
    process = tag.process;
    instance = std::to_string(tag.instance);
    const bool genuine = std::any_of(rules.keys.begin(), rules.keys.end(),
                                     [&](const ReplyKey& k) { return verifyReplyTag(*parsed, k); });
    if (!genuine) {
      // An unsigned tag may happen to read as a signed one.
      if (rules.acceptUnsigned && decodeTag(chosen->lineText)) {
        parsed.reset();
      } else {
        return reject("A reply for process " + shown(process) + ", instance " + instance +
                      " stays in the mailbox: its tag is not genuine (the signature "
                      "does not match).");
      }
    }
  }
  if (parsed) {
    if (instanceStatus(process, instance).empty()) return false;
    if (parsed->tag.expires < now) {
      return reject("A reply for process " + process + ", instance " + instance +
                    " stays in the mailbox: its tag expired at " + utcText(parsed->tag.expires) +
                    ".");
    }
    reply->mailId = mailIdHex(parsed->tag.mailId);
    reply->tagKey = reply->mailId;
  } else {
    const auto tag = decodeTag(chosen->lineText);
    if (!tag || tag->database != profile_) return false;
    process = tag->process;
    instance = tag->instance;
    if (instanceStatus(process, instance).empty()) return false;
    if (!rules.acceptUnsigned) {
      return reject("A reply for process " + process + ", instance " + instance +
                    " stays in the mailbox: its tag is of the older, unsigned form, "
                    "which this repository no longer accepts.");
    }
    reply->tagKey = "unsigned:" + process + "\\" + instance;
  }
  const std::string where = "process " + process + ", instance " + instance;
  reply->where = where;
  if (instanceStatus(process, instance) == kInstanceComplete) {
    return reject("A reply for " + where + " stays in the mailbox: the instance is complete.");
  }
  if (!reply->mailId.empty()) {
    const auto mail = sentMail(reply->mailId);
    if (!mail || mail->process != process || mail->instance != instance) {
      return reject("A reply for " + where + " stays in the mailbox: its tag names an " +
                    "e-mail that was never recorded as sent.");
    }
    if (superseded(*mail)) {
      return reject("A reply for " + where + " stays in the mailbox: the instance has " +
                    "sent a newer e-mail from node " + mail->node + " since.");
    }
  }
  if (!rules.authservId.empty() &&
      !authenticatedSender(message.authenticationResults, rules.authservId,
                           domainOf(message.fromAddress))) {
    return reject("A reply for " + where + " from \"" + shown(message.fromAddress) +
                  "\" stays in the mailbox: no Authentication-Results of " + rules.authservId +
                  " vouch for the sender's domain.");
  }
  if (answer.find('\0') != std::string::npos) {
    return reject("A reply for " + where + " stays in the mailbox: its first line " +
                  "holds a NUL byte, which cannot be handed to the engine.");
  }
  if (rules.checkSender && !senderIsRecipient(message.fromAddress, process, instance)) {
    return reject("A reply for " + where + " from \"" + shown(message.fromAddress) +
                  "\" stays in the mailbox: the sender is not one of the " +
                  "addresses the instance's e-mails were sent to.");
  }
  reply->args = {profile_, process, instance, answer};
  // Stored as a digest: the key names the tag and the answer without showing them.
  reply->answerKey = "sha256:" + hexSha256(reply->tagKey + "\n" + normalisedAnswer(answer));
  return true;
}

bool TVeltaraAgent::actedHere(const ReceivedMessage& message, const Reply& reply,
                              const std::string& finishedBy) {
  const std::string copy = reply.owner.substr(reply.owner.size() - kCopyNameSize - 1);
  if (finishedBy.size() > copy.size() &&
      finishedBy.compare(finishedBy.size() - copy.size(), copy.size(), copy) == 0) {
    return true;
  }
  reportOnce(message,
             "A reply from \"" + shown(message.fromAddress) + "\"" +
                 (message.messageId.empty() ? std::string()
                                            : " with the Message-ID " + shown(message.messageId)) +
                 " stays in the mailbox: the same message has already acted.");
  return false;
}

bool TVeltaraAgent::actOnReply(const ReceivedMessage& message, const Reply& reply) {
  // Every agent reading the mailbox sees the reply; its claims decide who acts: one for
  // the message, one for the answer to the tag's e-mail (the same answer sent anew under
  // another Message-ID). Both are taken in one statement when both are new; otherwise
  // one by one, which tells why. The engine finishes both at once when it resumes the
  // instance.
  const std::string key = replyClaimKey(message);
  const Handover handover{std::string(kClaimMessage), claimKey(key), reply.owner,
                          std::string(kClaimAnswer), reply.answerKey};
  if (!claims_.tryInsertBoth(kClaimMessage, key, kClaimAnswer, reply.answerKey, reply.owner,
                             claimTtl_)) {
    const ReplyClaim claimed = claimOneByOne(message, reply, key);
    if (claimed != ReplyClaim::Taken) return claimed == ReplyClaim::ActedHere;
  }
  const std::vector<std::string>& args = reply.args;
  std::vector<std::string> env = agentRunEnvironment(kAgentRunReply, claimTtl_);
  for (std::string& entry : handoverEnvironment(handover)) env.push_back(std::move(entry));
  const Status started =
      engines_.start(args, EngineStarter::key(args[1], args[2]), false, std::move(env));
  if (!started.ok()) {
    // The reply stays for the next tick.
    releaseHandover(claims_, handover);
    logError("The engine could not be started: " + started.message());
    return false;
  }
  return true;
}

TVeltaraAgent::ReplyClaim TVeltaraAgent::claimOneByOne(const ReceivedMessage& message,
                                                       const Reply& reply, const std::string& key) {
  const ClaimResult byMessage = claims_.tryClaim(kClaimMessage, key, reply.owner, claimTtl_);
  if (byMessage.status == ClaimStatus::Finished) {
    return actedHere(message, reply, byMessage.owner) ? ReplyClaim::ActedHere : ReplyClaim::Left;
  }
  if (byMessage.status == ClaimStatus::Failed) {
    logError("A claim could not be taken: " + claims_.lastError());
  }
  if (byMessage.status != ClaimStatus::Claimed) return ReplyClaim::Left;
  const ClaimResult byAnswer =
      claims_.tryClaim(kClaimAnswer, reply.answerKey, reply.owner, claimTtl_);
  if (byAnswer.status != ClaimStatus::Claimed) {
    if (byAnswer.status == ClaimStatus::Failed) {
      logError("A claim could not be taken: " + claims_.lastError());
    }
    claims_.release(kClaimMessage, key, reply.owner);
    // Held: another reply with this answer is being acted on; a later tick knows more.
    if (byAnswer.status == ClaimStatus::Finished) {
      reportOnce(message, "A reply for " + reply.where + " stays in the mailbox: the answer \"" +
                              shown(reply.args[3]) + "\" to the same e-mail has already acted.");
    }
    return ReplyClaim::Left;
  }
  return ReplyClaim::Taken;
}

void TVeltaraAgent::mailIntake() {
  if (mailbox_ == nullptr) return;
  const MailboxAccount account{readSetting(dm_, kIntegrations, kPopHostName),
                               readSetting(dm_, kIntegrations, kPopAccountName),
                               unscramble(readSetting(dm_, kIntegrations, kPopPassword)),
                               readSetting(dm_, kIntegrations, kPopTls),
                               readSetting(dm_, kIntegrations, kPopCaFile)};
  std::unique_ptr<MailboxSession> session;
  if (Status s = mailbox_->open(account, &session); !s.ok() || !session) {
    logError(s.message(), kTickEvent);
    return;
  }
  // From here on a failure drops the session without QUIT: its marks are discarded.
  auto fail = [&](const std::string& text) {
    logError(text, kTickEvent);
    session->drop();
  };
  int count = 0;
  if (Status s = session->count(&count); !s.ok()) return fail(s.message());
  ReplyRules rules = readReplyRules();
  rules.mailbox = account.host + "\n" + account.user;
  for (int i = 1; i <= count; ++i) {
    ReceivedMessage message;
    std::string error;
    const FetchOutcome got = session->fetch(i, &message, &error);
    if (got == FetchOutcome::Refused) continue;
    if (got == FetchOutcome::Failed) return fail(error);
    Reply reply;
    if (!judgeReply(message, rules, &reply)) continue;
    if (!reply.actedHere) {
      // An engine of this agent still works on the instance: what it decides may make
      // this reply one that must not act, so the reply waits for the next tick.
      if (engines_.runs(EngineStarter::key(reply.args[1], reply.args[2]))) continue;
      if (!actOnReply(message, reply)) continue;
    }
    if (Status s = session->markDeleted(i); !s.ok()) return fail(s.message());
  }
  if (Status s = session->commit(); !s.ok()) logError(s.message(), kTickEvent);
}

void TVeltaraAgent::ServiceExecute(platform::SignalWatch& signals, const AgentTiming& timing) {
  TickSchedule schedule(Clock::now(), timing.firstTick);
  platform::notifyServiceManager("READY=1\nSTATUS=Running");
  for (;;) {
    engines_.reap();
    const auto due = schedule.nextDue();
    std::optional<std::chrono::milliseconds> wait;
    if (due) {
      wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    }
    // Running engines are reaped at least once a second, even without ticks.
    if (engines_.running() > 0 && (!wait || *wait > std::chrono::seconds(1))) {
      wait = std::chrono::seconds(1);
    }
    const platform::ServiceSignal request = signals.wait(wait);
    if (request == platform::ServiceSignal::Stop) break;
    if (request == platform::ServiceSignal::Pause) {
      paused_ = true;
      platform::notifyServiceManager("STATUS=Paused");
      continue;
    }
    if (request == platform::ServiceSignal::Continue) {
      paused_ = false;
      platform::notifyServiceManager("STATUS=Running");
      continue;
    }
    const auto now = Clock::now();
    if (!due || now < *due) continue;
    if (paused_) {
      schedule.tickStarted(now);  // a paused service lets its ticks pass
    } else {
      Timer1Timer(schedule, now, timing.minute);
    }
  }
  platform::notifyServiceManager("STOPPING=1");
  ServiceStop();
}

}  // namespace vlt::agent

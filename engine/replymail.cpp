#include "replymail.h"

#include "schema.h"
#include "text.h"

namespace vlt::engine {
namespace {

const std::string kKeyRows =
    "select VAL from WF_SETTINGS where SECTION = :1 and IDENTIFIER = :2 order by VAL";

Params keyId() {
  return {Param::Text(std::string(schema::kIntegrations)),
          Param::Text(std::string(schema::kReplyKey))};
}

// The first stored key, in the order of its text, so that every run picks the same one
// should two first uses have raced into two rows. Damaged: a value is there but no key.
struct Stored {
  std::optional<ReplyKey> key;
  bool rows = false, damaged = false;
};

Stored storedKey(Run& run) {
  Stored out;
  for (const Row& row : run.db.open(Db::Workflow, kKeyRows, keyId())) {
    out.rows = true;
    const std::string value = trim(row.empty() ? std::string() : row[0].value_or(""));
    if (value.empty()) continue;
    if (auto key = readStoredReplyKey(value)) {
      out.key = key;
      return out;
    }
    out.damaged = true;
  }
  return out;
}

}  // namespace

std::optional<ReplyKey> replyKey(Run& run) {
  Stored stored = storedKey(run);
  if (!stored.key && !stored.damaged) {
    ReplyKey fresh{};
    if (!randomReplyKey(&fresh)) {
      run.db.systemLog("No reply key could be made: the system has no random source.");
      return std::nullopt;
    }
    if (!stored.rows) {
      // A repository installed before reply keys: the one settings row the engine adds.
      run.db.exec(Db::Workflow,
                  "insert into WF_SETTINGS (SECTION, IDENTIFIER, VAL) select :1, :2, '' from "
                  "WF_SETTINGS where SECTION = :3 and IDENTIFIER = :4 having count(*) = 0",
                  {keyId()[0], keyId()[1], keyId()[0], keyId()[1]});
    }
    // Only an empty value is filled: of two first uses, the later one finds it set.
    run.db.exec(Db::Workflow,
                "update WF_SETTINGS set VAL = :1 where SECTION = :2 and IDENTIFIER = :3 and "
                "(VAL is null or trim(VAL) = '')",
                {Param::Text(storedReplyKey(fresh)), keyId()[0], keyId()[1]});
    stored = storedKey(run);
  }
  if (!stored.key) {
    run.db.systemLog(stored.damaged
                         ? "The reply key (INTEGRATIONS/REPLYKEY) cannot be read: e-mails that "
                           "expect a reply are not sent until a new key is made."
                         : "The reply key (INTEGRATIONS/REPLYKEY) could not be stored.");
  }
  return stored.key;
}

int replyTagDays(Run& run) {
  const auto days = positionNumber(
      run.db.setting(std::string(schema::kIntegrations), std::string(schema::kReplyTagDays)));
  return days && *days >= 1 && *days <= 3650 ? *days : schema::kDefaultReplyTagDays;
}

std::string messageIdFor(const MailId& mailId, const std::string& from) {
  std::string_view address = from;
  const size_t open = address.rfind('<');
  if (open != std::string_view::npos) {
    address.remove_prefix(open + 1);
    address = address.substr(0, address.find('>'));
  }
  const size_t at = address.rfind('@');
  std::string domain = at == std::string_view::npos ? "" : trim(address.substr(at + 1));
  for (char c : domain) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-';
    if (!ok) domain.clear();
  }
  return "vlt." + mailIdHex(mailId) + "@" + (domain.empty() ? "localhost" : domain);
}

bool recordSentMail(Run& run, const std::string& node, const MailId& mailId,
                    const std::string& messageId) {
  // The number is the next one of the node in this instance; an engine that takes the
  // same number at the same moment loses on the unique key and takes the next.
  const std::string sql =
      "insert into WF_SENT_MAIL (MAIL_ID, MESSAGE_ID, PROCESS, INSTANCE, NODE, SEQ, SENT_DTTM) "
      "select :1, :2, :3, :4, :5, coalesce(max(SEQ), 0) + 1, :6 from WF_SENT_MAIL "
      "where PROCESS = :7 and INSTANCE = :8 and NODE = :9";
  const Params params = {
      Param::Text(mailIdHex(mailId)), Param::Text(messageId),   Param::Text(run.process),
      Param::Int(run.instance),       Param::Text(node),        Param::Now(),
      Param::Text(run.process),       Param::Int(run.instance), Param::Text(node)};
  ExecOutcome outcome;
  for (int attempt = 0; attempt < 5; ++attempt) {
    outcome = run.db.tryExec(Db::Workflow, sql, params);
    if (outcome.ok && outcome.affected == 1) return true;
  }
  run.db.systemLog(sqlErrorReport(sql, outcome.ok ? "no row was inserted" : outcome.message));
  return false;
}

void forgetSentMail(Run& run, const MailId& mailId) {
  run.db.exec(Db::Workflow, "delete from WF_SENT_MAIL where MAIL_ID = :1",
              {Param::Text(mailIdHex(mailId))});
}

}  // namespace vlt::engine

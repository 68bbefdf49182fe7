/*
 * Reads the Process Log's data and sends log copies, with no widgets. InstancePageModel holds the
 * WF_INSTANCE rows read so far and reads the next 200 only when the view calls fetchMore; reload
 * starts over from the first page. The free functions read one instance's log and one node's type
 * and description, and choose the detail page. They also build and send a copy of a logged e-mail
 * from the CONNECTIONS settings. Every query goes through queryRows or queryColumn on the caller's
 * Tdm.
 */
#include "logs/logdata.h"

#include "data/statements.h"
#include "message.h"
#include "procs.h"
#include "schema.h"
#include "smtp.h"
#include "uEncrypt.h"

namespace vlt::admin {
namespace {

const char* const kHeadings[] = {"Process", "Instance", "Status", "Status Date/Time",
                                 "Context (ie. Parameters)"};
// The grid shows the parameters' beginning; a page never carries whole large texts.
constexpr const char* kFirstPage =
    "select PROCESS, INSTANCE, STATUS, STATUS_DTTM, left(PARMETC, 1000) from WF_INSTANCE "
    "order by INSTANCE desc, PROCESS limit 200";
// Keyset paging from the last row held. With that row at PROCESS "B" and INSTANCE 57, the next
// page starts with instance 57's processes after "B", then goes on to instance 56 and lower. :1
// takes the same value in both places, and the order matches kFirstPage.
constexpr const char* kNextPage =
    "select PROCESS, INSTANCE, STATUS, STATUS_DTTM, left(PARMETC, 1000) from WF_INSTANCE "
    "where INSTANCE < :1 or (INSTANCE = :1 and PROCESS > :2) "
    "order by INSTANCE desc, PROCESS limit 200";

// Every e-mail setting is read from the CONNECTIONS section.
std::string setting(Tdm& dm, std::string_view id) {
  return readSetting(dm, schema::kConnections, id);
}

}  // namespace

InstancePageModel::InstancePageModel(Tdm& dm, QObject* parent)
    : QAbstractTableModel(parent), dm_(dm) {}

QList<QStringList> InstancePageModel::readPage() const {
  // An empty model reads the first page. Otherwise the last held row's INSTANCE, as a number, and
  // its PROCESS are the keys of the next page.
  if (rows_.isEmpty()) return queryRows(dm_, kFirstPage);
  const QStringList& last = rows_.last();
  return queryRows(dm_, kNextPage, {last.value(1).toLongLong(), last.value(0)});
}

void InstancePageModel::reload() {
  beginResetModel();
  rows_.clear();
  atEnd_ = false;
  rows_ = readPage();
  // Fewer than 200 rows means the end: 150 rows set atEnd_. Exactly 200 leave it clear, and the
  // next fetchMore then finds an empty page.
  atEnd_ = rows_.size() < kPageRows;
  endResetModel();
}

int InstancePageModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int InstancePageModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 5;
}

QVariant InstancePageModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  // value() yields an empty string for a row or column out of range.
  QString text = rows_.value(index.row()).value(index.column());
  // One line per row: a parameter text with line breaks shows them as blanks.
  if (role == Qt::DisplayRole)
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

QVariant InstancePageModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Rows are numbered from 1 in the vertical header.
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && section < 5 ? QString::fromLatin1(kHeadings[section]) : QVariant();
}

bool InstancePageModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && !atEnd_;
}

void InstancePageModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || atEnd_) return;
  const QList<QStringList> page = readPage();
  atEnd_ = page.size() < kPageRows;
  // An empty page only marks the end; returning here avoids inserting zero rows, whose last index
  // would be first - 1. With 200 held and 37 read, rows 200 to 236 are inserted.
  if (page.isEmpty()) return;
  const int first = static_cast<int>(rows_.size());
  beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
  rows_ += page;
  endInsertRows();
}

QList<LogRow> readInstanceLog(Tdm& dm, const QString& process, const QString& instance) {
  QList<LogRow> out;
  const auto rows = queryRows(
      dm,
      "select NODE, COMPLETED, EMAIL_ID, EMAIL_TO, EMAIL_FROM, EMAIL_CC, EMAIL_SUBJECT, "
      "EMAIL_BODY, EMAIL_CONTENT, `SQL`, SQL_RESULT from WF_INSTANCE_LOG where PROCESS = :1 "
      "and INSTANCE = :2 order by PROCESS, INSTANCE, COMPLETED",
      {process, instance.toLongLong()});
  // toLongLong gives 0 for an instance text that is not a number.
  for (const QStringList& r : rows) {
    // The columns fill LogRow's fields by position in declaration order, so the select list and
    // the struct must stay in step.
    out.append({r.value(0), r.value(1), r.value(2), r.value(3), r.value(4), r.value(5), r.value(6),
                r.value(7), r.value(8), r.value(9), r.value(10)});
  }
  return out;
}

NodeInfo readNodeInfo(Tdm& dm, const QString& process, const QString& node) {
  const auto rows = queryRows(
      dm, "select NODE_TYPE, NODE_DESC from WF_PROCESS_NODE where PROCESS = :1 and NODE = :2",
      {process, node});
  // Only the first row is used. No row gives an empty type and description, which detailPageFor
  // turns into the SQL page.
  if (rows.isEmpty()) return {};
  return {rows[0].value(0), rows[0].value(1)};
}

DetailPage detailPageFor(const LogRow* row, const NodeInfo& node) {
  if (row == nullptr || row->node.isEmpty()) return DetailPage::NotAvailable;
  // An exact, case-sensitive match with the schema's Email node type.
  return node.type == QString::fromUtf8(schema::kNodeEmail.data(),
                                        static_cast<qsizetype>(schema::kNodeEmail.size()))
             ? DetailPage::Email
             : DetailPage::Sql;
}

bool isHtmlContent(const QString& content) {
  // " TEXT/HTML " counts as HTML, but "text/html; charset=utf-8" does not, since only surrounding
  // blanks are trimmed.
  return content.trimmed().compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0;
}

QString sendLogCopy(Tdm& dm, const QString& to, const QString& cc, const QString& subject,
                    const QString& body, const QString& content) {
  using namespace schema;
  std::string sender = setting(dm, kEmailCopyFrom);
  // An empty copy sender falls back to the default address setting.
  if (sender.empty()) sender = setting(dm, kEmailDefault);
  std::vector<mail::Mailbox> senders;
  std::string error;
  // A parse failure or an empty list gives a message naming the copy-from setting, followed by the
  // parse error, or "empty" when there is neither.
  if (!mail::parseAddressList(sender, senders, error) || senders.empty()) {
    return QStringLiteral("No sender address for copies is set (%1): %2")
        .arg(
            QString::fromUtf8(kEmailCopyFrom.data(), static_cast<qsizetype>(kEmailCopyFrom.size())),
            QString::fromStdString(senders.empty() && error.empty() ? "empty" : error));
  }
  const std::optional<mail::TlsMode> tls = mail::parseTlsMode(setting(dm, kEmailTls));
  // Checked before the message is built, so a bad TLS value stops the copy before sendMessage is
  // called.
  if (!tls) return QStringLiteral("The e-mail TLS setting is not OFF, TRY or ON.");
  mail::SmtpSettings smtp;
  smtp.host = setting(dm, kEmailServer);
  smtp.port = setting(dm, kEmailPort);
  smtp.user = setting(dm, kEmailUserId);
  // The stored password goes through unscramble before use.
  smtp.password = unscramble(setting(dm, kEmailPassword));
  smtp.tls = *tls;
  smtp.caFile = setting(dm, kEmailCaFile);

  mail::BuiltMessage built;
  // Only the first parsed address is used, under the display name "Veltara".
  const mail::OutgoingMessage message{"Veltara <" + senders[0].address + ">",
                                      to.toStdString(),
                                      cc.toStdString(),
                                      subject.toStdString(),
                                      content.toStdString(),
                                      body.toStdString()};
  if (!mail::buildMessage(message, built, error)) return QString::fromStdString(error);
  // sendMessage's text is returned as it comes; the header takes an empty one as sent.
  return QString::fromStdString(
      mail::sendMessage(smtp, built.envelopeFrom, built.recipients, built.text));
}

}  // namespace vlt::admin

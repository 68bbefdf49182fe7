// What the log windows read and do, without widgets: the instance grid's rows read in
// pages (newest instance first, so that a repository of any size opens at once), one
// instance's log rows, the node a log row belongs to, the detail page a row shows, and
// sending a copy of a logged e-mail with the engine's SMTP settings. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

#include "dm.h"

namespace vlt::admin {

// The instance grid: PROCESS, INSTANCE, STATUS, STATUS_DTTM, PARMETC of WF_INSTANCE,
// "Instance" descending, read a page at a time as the view scrolls.
class InstancePageModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kPageRows = 200;
  explicit InstancePageModel(Tdm& dm, QObject* parent = nullptr);

  // Forgets what was read and reads the first page afresh.
  void reload();
  // PROCESS and INSTANCE of a row.
  QString process(int row) const { return rows_.value(row).value(0); }
  QString instance(int row) const { return rows_.value(row).value(1); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  QList<QStringList> readPage() const;
  Tdm& dm_;
  QList<QStringList> rows_;
  bool atEnd_ = false;
};

// One WF_INSTANCE_LOG row as the Process Log shows it.
struct LogRow {
  QString node, completed, emailId, to, from, cc, subject, body, content, sql, sqlResult;
};

// The log rows of one instance in the order PROCESS, INSTANCE, COMPLETED.
QList<LogRow> readInstanceLog(Tdm& dm, const QString& process, const QString& instance);

// NODE_TYPE and NODE_DESC of a node; both empty when the node no longer exists.
struct NodeInfo {
  QString type, description;
};
NodeInfo readNodeInfo(Tdm& dm, const QString& process, const QString& node);

enum class DetailPage { Email, Sql, NotAvailable };
// "Not Available" without a log row (or one without a node), "Email" for an Email node,
// "SQL" for every other type and for a node that no longer exists.
DetailPage detailPageFor(const LogRow* row, const NodeInfo& node);
// Whether a body is shown as HTML (EMAIL_CONTENT "text/html", letter case ignored).
bool isHtmlContent(const QString& content);

// Sends a copy of a logged e-mail: sender "Veltara" with the address of the setting
// CONNECTIONS/EMAILCOPYFROM (EMAILDEFAULT's address when that is empty), the engine's
// SMTP settings (server, port, log-in, TLS, CA file). Returns "" when it was sent, else
// the reason, which never holds the password.
QString sendLogCopy(Tdm& dm, const QString& to, const QString& cc, const QString& subject,
                    const QString& body, const QString& content);

}  // namespace vlt::admin

// The Process Log, System Log and Metrics windows against a fresh repository: the
// detail page by node type, an instance without log rows, HTML shown without fetching
// anything, the instance grid read in pages, Send through the real mail servers, hostile
// values, the deadline scan from "Run", accessible names, and the menu commands.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "accounts/passwords.h"
#include "fixture.h"
#include "frame/main.h"
#include "logs/metrics.h"
#include "logs/processlog.h"
#include "logs/systemlog.h"
#include "mailbox.h"
#include "procs.h"
#include "testenv.h"

using namespace vlt::admin;
using namespace vlt::admin::test;

namespace {

// A listening socket on the loopback that only notices whether anyone connects.
class Listener {
 public:
  // The address is left with port 0, so bind takes any free loopback port and getsockname reads
  // which one. If any step fails, port_ stays 0, which the test checks.
  Listener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // The backlog of 4 is enough for the few connections a fetch could try.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  // Whether a connection waits, after up to `ms` milliseconds.
  bool connected(int ms) const {
    // On a listening socket, readable means a connection waits to be accepted. Nothing is ever
    // accepted, so the answer does not change once a connection arrives.
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }

 private:
  int fd_;
  int port_ = 0;
};

}  // namespace

class TestLogs : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void detailPageFollowsTheNodeType();
  void htmlIsShownWithoutFetching();
  void instancesAreReadInPages();
  void logsAreReadAfreshOnEachOpening();
  void sendArrivesInTheMailbox();
  void sendRefusals_data();
  void sendRefusals();
  void hostileValuesChangeNothing();
  void runListsMissedTargetsOnce();
  void everyControlHasAnAccessibleName();
  void menuCommandsOpenTheWindows();

 private:
  // The statement goes into the failure text. As a QVERIFY inside a helper, a failure ends only
  // the helper, not the calling test.
  void exec(const QString& sql) { QVERIFY2(db_->exec(sql).empty(), qPrintable(sql)); }
  // The defaults give a plain-text email to Ann.
  void logRow(int instance, const QString& node, const QString& completed, const QString& body = {},
              const QString& content = QStringLiteral("text/plain"),
              const QString& to = QStringLiteral("Ann <ann@example.org>"));
  // The object name of the detail page currently on top of pgDetail.
  static QString page(TfrmProcessLog& d) {
    return d.findChild<QStackedWidget*>("pgDetail")->currentWidget()->objectName();
  }
  // Unlike a warning, qFatal stops the whole run as soon as a child name is missing.
  template <class T>
  static T* child(QWidget& d, const char* name) {
    T* w = d.findChild<T*>(name);
    if (!w) qFatal("no child %s", name);
    return w;
  }
  // The identifier is pasted between quotes unescaped, while the value goes through sqlText.
  void setSetting(const char* id, const QString& value) {
    exec(
        QString("update WF_SETTINGS set VAL = %1 where IDENTIFIER = '%2'").arg(sqlText(value), id));
  }

  std::unique_ptr<AdminDb> db_;
  RecordingMessenger messenger_;
  std::unique_ptr<TdmAdmin> dm_;
};

// Opens the VLT connection from the repository's profile directly, without a sign-on.
void TestLogs::init() {
  db_ = std::make_unique<AdminDb>("admin_logs");
  QVERIFY2(db_->ok(), qPrintable(db_->error()));
  messenger_ = {};
  dm_ = std::make_unique<TdmAdmin>(messenger_);
  QVERIFY(vlt::openConnection(dm_->VLT, vlt::readProfile(db_->profile().toStdString())).ok());
  // Process P gets one node of each type: Email, SQL, File and Message.
  exec(
      "insert into WF_PROCESS_NODE (PROCESS, NODE, NODE_DESC, NODE_TYPE) values "
      "('P','Mail','Ask the manager','Email'), ('P','Q','Look up','SQL'), "
      "('P','F','Write','File'), ('P','M','Note','Message')");
  // Instance 1 is held and instance 2 is pending. Both get the current time as status time.
  exec(
      "insert into WF_INSTANCE (PROCESS, INSTANCE, PARMETC, STATUS, STATUS_DTTM) values "
      "('P', 1, 'a ', 'HLD', now()), ('P', 2, '', 'PND', now())");
}

void TestLogs::cleanup() {
  dm_.reset();
  db_.reset();
}

void TestLogs::logRow(int instance, const QString& node, const QString& completed,
                      const QString& body, const QString& content, const QString& to) {
  // Each row derives its texts from the node name: subject "About <node>", statement "select
  // '<node>'", and result "result of <node>". For example, node Q gets "About Q" and "select 'Q'".
  // The SQL column name is backquoted.
  exec(QString("insert into WF_INSTANCE_LOG (PROCESS, INSTANCE, NODE, COMPLETED, EMAIL_ID, "
               "EMAIL_FROM, EMAIL_TO, EMAIL_CC, EMAIL_SUBJECT, EMAIL_BODY, EMAIL_CONTENT, `SQL`, "
               "SQL_RESULT) values ('P', %1, %2, %3, '7', 'Veltara <w@example.org>', %4, '', "
               "%5, %6, %7, %8, %9)")
           .arg(instance)
           .arg(sqlText(node), sqlText(completed), sqlText(to), sqlText("About " + node),
                sqlText(body), sqlText(content), sqlText("select '" + node + "'"),
                sqlText("result of " + node)));
}

// Rows of each node type in order, the navigator's ends, a node that no longer exists,
// and an instance without log rows.
void TestLogs::detailPageFollowsTheNodeType() {
  // Completion times one second apart fix the order in which the navigator visits the rows.
  logRow(1, "Mail", "2026-01-01 10:00:00", "Please approve.");
  logRow(1, "Q", "2026-01-01 10:00:01");
  logRow(1, "F", "2026-01-01 10:00:02");
  logRow(1, "M", "2026-01-01 10:00:03");
  // Gone has no WF_PROCESS_NODE row, so its description is empty and it falls to the SQL page.
  logRow(1, "Gone", "2026-01-01 10:00:04");
  TfrmProcessLog d(*dm_, messenger_);
  d.show();
  QCOMPARE(d.instances().rowCount(), 2);
  QCOMPARE(d.instances().instance(0), QString("2"));  // newest first
  // Before any instance is selected, the "not available" page shows and Send and Next are
  // disabled.
  QCOMPARE(page(d), QString("tsNotAvailable"));
  QVERIFY(child<QLabel>(d, "lblNotAvailable")->isVisible());
  QVERIFY(!child<QPushButton>(d, "btnSend")->isEnabled());
  QVERIFY(!child<QToolButton>(d, "btnNext")->isEnabled());

  // Row 1 of the newest-first grid is instance 1, the only instance with log rows.
  d.selectInstance(1);
  const struct {
    const char *node, *page, *desc;
    bool send;
  } rows[] = {{"Mail", "tsEmail", "Ask the manager", true},
              {"Q", "tsSQL", "Look up", false},
              {"F", "tsSQL", "Write", false},
              {"M", "tsSQL", "Note", false},
              {"Gone", "tsSQL", "", false}};
  // Walks all five rows with Next. Only the Email node enables Send, and the File and Message
  // nodes show the SQL page.
  for (int i = 0; i < 5; ++i) {
    if (i > 0) QTest::mouseClick(child<QToolButton>(d, "btnNext"), Qt::LeftButton);
    QCOMPARE(d.logPosition(), i);
    QCOMPARE(child<QLineEdit>(d, "edtNode")->text(), QString(rows[i].node));
    QCOMPARE(child<QLineEdit>(d, "edtNodeDesc")->text(), QString(rows[i].desc));
    QCOMPARE(page(d), QString(rows[i].page));
    QCOMPARE(child<QPushButton>(d, "btnSend")->isEnabled(), rows[i].send);
    QCOMPARE(child<QPlainTextEdit>(d, "memStatement")->toPlainText(),
             QString("select '%1'").arg(rows[i].node));
  }
  // The loop ends on the last row, where Next and Last are disabled.
  QCOMPARE(child<QLineEdit>(d, "edtCompleted")->text(), QString("2026-01-01 10:00:04"));
  QVERIFY(!child<QToolButton>(d, "btnNext")->isEnabled());
  QVERIFY(!child<QToolButton>(d, "btnLast")->isEnabled());
  QTest::mouseClick(child<QToolButton>(d, "btnFirst"), Qt::LeftButton);
  QCOMPARE(d.logPosition(), 0);
  QCOMPARE(child<QLineEdit>(d, "edtSubject")->text(), QString("About Mail"));
  QCOMPARE(child<QPlainTextEdit>(d, "memBody")->toPlainText(), QString("Please approve."));
  QVERIFY(!child<QToolButton>(d, "btnPrior")->isEnabled());
  QTest::mouseClick(child<QToolButton>(d, "btnLast"), Qt::LeftButton);
  QCOMPARE(d.logPosition(), 4);
  QCOMPARE(child<QToolButton>(d, "btnFirst")->toolTip(), QString("Go to the First node"));
  QCOMPARE(child<QPushButton>(d, "btnSend")->toolTip(),
           QString("Click to send a copy of this email"));
}

// An HTML body goes to the browser, which asks for its image and is refused: nothing
// connects to the image's server. The next, plain row shows in the text field.
void TestLogs::htmlIsShownWithoutFetching() {
  Listener server;
  QVERIFY(server.port() != 0);
  const QString url = QString("http://127.0.0.1:%1/pixel.png").arg(server.port());
  // The content type is given in capitals and still selects the browser. The body carries an
  // image, a stylesheet and a script, all of which must stay inert.
  logRow(1, "Mail", "2026-01-01 10:00:00",
         "<p>Hello <b>Ann</b></p><img src=\"" + url + "\"><link rel=stylesheet href=\"" + url +
             "\"><script>document.write('ran')</script>",
         "TEXT/HTML");
  // This row takes the default text/plain, so its markup is shown as text.
  logRow(1, "Mail", "2026-01-01 10:00:01", "<b>plain</b>");
  TfrmProcessLog d(*dm_, messenger_);
  d.show();
  d.selectInstance(1);
  auto* browser = child<NoFetchBrowser>(d, "webBody");
  QVERIFY(browser->isVisible());
  QVERIFY(!child<QPlainTextEdit>(d, "memBody")->isVisible());
  QVERIFY(browser->toPlainText().contains("Hello Ann"));
  QVERIFY(!browser->toPlainText().contains("ran"));
  QTest::qWait(300);  // a fetch, if any, would have connected by now
  // The browser counts the loads it refused. At least one means the image or stylesheet request
  // was made and turned down.
  QVERIFY(browser->refusedLoads() >= 1);
  QVERIFY(!server.connected(200));
  QTest::mouseClick(child<QToolButton>(d, "btnNext"), Qt::LeftButton);
  QVERIFY(!browser->isVisible());
  QCOMPARE(child<QPlainTextEdit>(d, "memBody")->toPlainText(), QString("<b>plain</b>"));
}

// Pages of 200, newest first, with instance numbers shared by several processes.
void TestLogs::instancesAreReadInPages() {
  exec("delete from WF_INSTANCE");
  // The recursive query makes instances 1 to 250 for each of processes A and B: 500 rows.
  exec(
      "insert into WF_INSTANCE (PROCESS, INSTANCE, PARMETC, STATUS, STATUS_DTTM) "
      "with recursive N(I) as (select 1 union all select I + 1 from N where I < 250) "
      "select P.NAME, N.I, '', 'CMP', now() from N, (select 'A' as NAME union all select 'B') P");
  InstancePageModel model(*dm_);
  model.reload();
  // The first reload holds exactly one page.
  QCOMPARE(model.rowCount(), InstancePageModel::kPageRows);
  QVERIFY(model.canFetchMore({}));
  QStringList seen;
  while (model.canFetchMore({})) model.fetchMore({});
  QCOMPARE(model.rowCount(), 500);
  for (int r = 0; r < model.rowCount(); ++r) seen << model.process(r) + model.instance(r);
  // Rows are ordered by instance descending, then by process, so A250 and B250 come first and B1
  // comes last.
  QCOMPARE(seen.value(0), QString("A250"));
  QCOMPARE(seen.value(1), QString("B250"));
  QCOMPARE(seen.value(499), QString("B1"));
  // Removing duplicates and still having 500 entries shows that no row is repeated across page
  // boundaries.
  seen.removeDuplicates();
  QCOMPARE(seen.size(), 500);
  QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QString("Context (ie. Parameters)"));
}

// What the engine wrote after the sign-on shows the next time a window opens.
void TestLogs::logsAreReadAfreshOnEachOpening() {
  // The datasets are opened first, as a sign-on would do, so the inserts below come after them.
  dm_->openDatasets();
  exec("insert into WF_SYSTEM_LOG values ('2026-01-02 00:00:00', ' P 0', 'second')");
  exec("insert into WF_SYSTEM_LOG values ('2026-01-01 00:00:00', ' P 0', 'first')");
  exec(
      "insert into WF_INSTANCE (PROCESS, INSTANCE, PARMETC, STATUS, STATUS_DTTM) values "
      "('P', 3, '', 'CMP', now())");
  {
    TfrmSystemLog d(*dm_);
    d.show();
    auto* m = d.grid()->model();
    QCOMPARE(m->columnCount(), 3);
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QString("Date/Time"));
    QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), QString("Log Message"));
    QCOMPARE(m->rowCount(), 2);
    // Row 0 is "first", although it was inserted second, because the rows are ordered by date.
    QCOMPARE(m->index(0, 2).data().toString(), QString("first"));
    QVERIFY(!(m->flags(m->index(0, 2)) & Qt::ItemIsEditable));
  }
  exec("insert into WF_SYSTEM_LOG values ('2026-01-03 00:00:00', ' P 0', 'third')");
  // The second window is built after another insert and must see all three rows.
  TfrmSystemLog again(*dm_);
  QCOMPARE(again.grid()->model()->rowCount(), 3);
  TfrmProcessLog log(*dm_, messenger_);
  // Instance 3 was inserted after the datasets opened, and it still tops the process log.
  QCOMPARE(log.instances().instance(0), QString("3"));
}

// Send: the copy arrives from "Veltara" at the address of the new setting, through the
// engine's SMTP settings; the message box names the recipients.
void TestLogs::sendArrivesInTheMailbox() {
  // The test is skipped when no test mail servers are running.
  const auto& server = vlt::test::mailServer();
  if (!server.available()) QSKIP("no mail servers (./run servers up)");
  // Emptied first, so the single message found can only come from this send.
  vlt::test::clearMailbox("approver");
  setSetting("EMAILSERVER", QString::fromStdString(server.host));
  setSetting("EMAILPORT", QString::number(server.smtpPort));
  setSetting("EMAILCOPYFROM", QString::fromStdString("copies@" + server.domain));
  const QString to = QString::fromStdString("Ann Approver <" + server.address("approver") + ">");
  logRow(1, "Mail", "2026-01-01 10:00:00", "<p>Approve <b>claim 7</b>?</p>", "text/html", to);
  TfrmProcessLog d(*dm_, messenger_);
  d.show();
  d.selectInstance(1);
  QTest::mouseClick(child<QPushButton>(d, "btnSend"), Qt::LeftButton);
  QCOMPARE(messenger_.texts(), QStringList{"A copy of the selected email was sent to " + to + "."});
  // Fetches the approver's messages. Exactly one must have arrived.
  const auto got = vlt::test::mailboxMessages("approver", 1);
  QCOMPARE(got.size(), size_t(1));
  QCOMPARE(QString::fromStdString(vlt::test::headerOf(got[0], "Subject")), QString("About Mail"));
  // The sender shown is "Veltara" with the EMAILCOPYFROM address.
  QCOMPARE(QString::fromStdString(vlt::test::headerOf(got[0], "From")),
           QString::fromStdString("Veltara <copies@" + server.domain + ">"));
  QVERIFY(QString::fromStdString(vlt::test::headerOf(got[0], "Content-Type")).contains("html"));
}

// The error column is a fragment matched without regard to case. The empty fragment in the
// line-break row matches any text, so that row only checks that an error box is shown. With no
// copy address and no default, the error names EMAILCOPYFROM. When only the recipient is missing,
// a default sender alone is not enough.
void TestLogs::sendRefusals_data() {
  QTest::addColumn<QString>("port");
  QTest::addColumn<QString>("copyFrom");
  QTest::addColumn<QString>("defaultFrom");
  QTest::addColumn<QString>("to");
  QTest::addColumn<QString>("error");
  QTest::newRow("port not a number") << "smtp"
                                     << "a@example.org"
                                     << ""
                                     << "b@example.org"
                                     << "port";
  QTest::newRow("no sender at all") << "25"
                                    << ""
                                    << ""
                                    << "b@example.org"
                                    << "EMAILCOPYFROM";
  QTest::newRow("header injection in To") << "25"
                                          << "a@example.org"
                                          << ""
                                          << "b@example.org\r\nBcc: evil@example.org"
                                          << "";
  QTest::newRow("no recipient") << "25"
                                << ""
                                << "Veltara <d@example.org>"
                                << ""
                                << "recipient";
}

// Nothing is sent and the reason is shown; the sender falls back to EMAILDEFAULT.
void TestLogs::sendRefusals() {
  QFETCH(QString, port);
  QFETCH(QString, copyFrom);
  QFETCH(QString, defaultFrom);
  QFETCH(QString, to);
  QFETCH(QString, error);
  setSetting("EMAILSERVER", "127.0.0.1");
  setSetting("EMAILPORT", port);
  setSetting("EMAILCOPYFROM", copyFrom);
  setSetting("EMAILDEFAULT", defaultFrom);
  logRow(1, "Mail", "2026-01-01 10:00:00", "body", "text/plain", to);
  TfrmProcessLog d(*dm_, messenger_);
  // The dialog is never shown. click() works on the hidden button.
  d.selectInstance(1);
  child<QPushButton>(d, "btnSend")->click();
  QCOMPARE(messenger_.boxes.size(), 1);
  QVERIFY(messenger_.boxes[0].kind == MsgKind::Error);
  QVERIFY2(messenger_.boxes[0].text.contains(error, Qt::CaseInsensitive),
           qPrintable(messenger_.boxes[0].text));
}

// Quotes, ";", line breaks and 10,000 characters in the names and texts that reach the
// statements: each row shows as it is and no table changes.
void TestLogs::hostileValuesChangeNothing() {
  // PROCESS and PARMETC get the first 90 characters, NODE the first 128, and the statement the
  // whole text.
  const QString hostile[] = {"O'Brien", "x'; delete from WF_INSTANCE; --", "a\r\nb;c",
                             QString(10000, QChar('z'))};
  // Numbering starts at 10 to stay clear of the two instances from init. The four rows become
  // instances 10 to 13.
  int n = 10;
  for (const QString& h : hostile) {
    exec(QString("insert into WF_INSTANCE (PROCESS, INSTANCE, PARMETC, STATUS, STATUS_DTTM) "
                 "values (%1, %2, %1, 'HLD', now())")
             .arg(sqlText(h.left(90)))
             .arg(n));
    exec(QString("insert into WF_INSTANCE_LOG (PROCESS, INSTANCE, NODE, COMPLETED, `SQL`) "
                 "values (%1, %2, %3, now(), %4)")
             .arg(sqlText(h.left(90)))
             .arg(n)
             .arg(sqlText(h.left(128)), sqlText(h)));
    ++n;
  }
  const QString before = db_->rows("select count(*) from WF_INSTANCE").join(",") +
                         db_->rows("select count(*) from WF_INSTANCE_LOG").join(",");
  TfrmProcessLog d(*dm_, messenger_);
  // Grid rows 0 to 3 are instances 13 down to 10, which is why hostile[3 - row] is expected. Row
  // 0, for example, is the 10000-character text.
  for (int row = 0; row < 4; ++row) {
    d.selectInstance(row);
    const QString h = hostile[3 - row];
    QCOMPARE(d.logRows().size(), 1);
    QCOMPARE(child<QLineEdit>(d, "edtNode")->text(), h.left(128));
    // The text edit turns CRLF into LF, so "a\r\nb;c" is expected as "a\nb;c".
    QCOMPARE(child<QPlainTextEdit>(d, "memStatement")->toPlainText(),
             QString(h).replace("\r\n", "\n"));
    QCOMPARE(page(d), QString("tsSQL"));
  }
  QCOMPARE(db_->rows("select count(*) from WF_INSTANCE").join(",") +
               db_->rows("select count(*) from WF_INSTANCE_LOG").join(","),
           before);
  QCOMPARE(messenger_.texts(), QStringList());
}

// "Run" is enabled, records the missed target once and lists it on one line; a second
// run finds nothing new.
void TestLogs::runListsMissedTargetsOnce() {
  // Both targets start at node Mail: 2 hours to M and 30 hours to F, each ending with Q.
  exec(
      "insert into WF_PROCESS_METRIC values ('P','Mail','M','answer',2,'Q'), "
      "('P','Mail','F','slow',30,'Q')");
  exec(
      "insert into WF_INSTANCE_NODE (PROCESS, INSTANCE, NODE, NODE_STATUS, NEXT_NODE, VAL) "
      "values ('P', 1, 'Mail', 'CMP', 'M', ''), ('P', 1, 'Q', 'INI', '', '')");
  // Mail completed 29 hours ago with M as its next node. That passes the 2-hour target but not the
  // 30-hour one.
  exec("update WF_INSTANCE_NODE set COMPLETED = now() - interval 29 hour where NODE = 'Mail'");
  TfrmMetrics d(*dm_);
  d.show();
  auto* run = child<QPushButton>(d, "btnRun");
  QVERIFY(run->isEnabled());
  QTest::mouseClick(run, Qt::LeftButton);
  QCOMPARE(d.hits()->count(), 1);
  QVERIFY2(d.hits()->item(0)->text().startsWith(
               "Process P, instance 1: from Mail to M took longer than 2 hour(s) (29."),
           qPrintable(d.hits()->item(0)->text()));
  QVERIFY(d.hits()->item(0)->text().endsWith("handling node Q to run."));
  // The hit is recorded by the first run, so the second run finds nothing new. WF_METRIC_HIT keeps
  // one row with no start time.
  QTest::mouseClick(run, Qt::LeftButton);
  QCOMPARE(d.hits()->count(), 1);
  QCOMPARE(d.hits()->item(0)->text(), QString("No missed targets were found."));
  QCOMPARE(db_->value("select count(*) from WF_METRIC_HIT where STARTED is null"), QString("1"));
  QCOMPARE(messenger_.texts(), QStringList());
}

// What a screen reader says for each control of the three windows.
void TestLogs::everyControlHasAnAccessibleName() {
  logRow(1, "Mail", "2026-01-01 10:00:00");
  TfrmProcessLog log(*dm_, messenger_);
  TfrmSystemLog system(*dm_);
  TfrmMetrics metrics(*dm_);
  // The same check runs over all three windows. A failure names the window and the control.
  for (QDialog* d : std::initializer_list<QDialog*>{&log, &system, &metrics}) {
    d->show();
    for (QWidget* w : d->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
                           qobject_cast<QAbstractItemView*>(w);
      // A grid's headers and corner button belong to the grid, which is named.
      if (!control || qobject_cast<QAbstractItemView*>(w->parentWidget()) ||
          w->objectName().startsWith("qt_"))
        continue;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      QVERIFY(a);
      QVERIFY2(
          !a->text(QAccessible::Name).isEmpty(),
          qPrintable(d->objectName() + "/" + w->objectName() + " " + w->metaObject()->className()));
    }
  }
}

void TestLogs::menuCommandsOpenTheWindows() {
  // This test alone needs a user and corporate mode, because it signs on through the main window.
  db_->setCorporate(true);
  db_->addUser("alice", QString::fromStdString(hashPassword("secret", 1000)), "0000-00-00",
               {"Administrator"});
  TfrmMain main(messenger_);
  main.setLogonOnShow(false);
  main.setCatalogFile(QDir::temp().filePath("wf_catalog_logs_test"));
  main.show();
  QVERIFY(signOnThroughDialog(&main, "alice", "secret"));
  const struct {
    const char *function, *objectName;
  } commands[] = {{"Process Log", "frmProcessLog"},
                  {"System Log", "frmSystemLog"},
                  {"Run Metrics", "frmMetrics"}};
  for (const auto& c : commands) {
    QString opened;
    // Rejecting the dialog lets runGuarded return. The recorded name shows which window opened.
    whenModal([&](QWidget* modal) {
      opened = modal->objectName();
      qobject_cast<QDialog*>(modal)->reject();
    });
    main.runGuarded(QString::fromLatin1(c.function));
    QCOMPARE(opened, QString(c.objectName));
  }
  // Joining the texts makes any unexpected box show up in the failure output.
  QCOMPARE(messenger_.texts().join("|"), QString());
}

QTEST_MAIN(TestLogs)
#include "tst_logs.moc"

/*
 * Hosts one process's diagram editor and its properties panel, and keeps one record per block in
 * nodes_, matched by block name. Scene signals create, hide and revive these records, and clicks
 * choose which record the panel shows. fillPage copies a record into the panel's page under the
 * filling_ counter, and panel signals write back through edit(), which ignores changes made while
 * filling and marks the document modified. document() and setDocument() move the whole process out
 * and in, save() checks and stores it, and closeEvent asks before unsaved changes are lost.
 */
#include "designer/child.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <functional>

#include "data/statements.h"
#include "designer/bindedit.h"
#include "designer/bindsdlg.h"
#include "designer/properties.h"
#include "scene.h"
#include "view.h"

namespace vlt::admin {
namespace {

// A line editor that takes only what `pattern` allows, at most `maxLength` characters.
class PatternDelegate : public QStyledItemDelegate {
 public:
  PatternDelegate(const QString& pattern, int maxLength, QObject* parent)
      : QStyledItemDelegate(parent), pattern_(pattern), maxLength_(maxLength) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* e = new QLineEdit(parent);
    // The validator is parented to the editor, so it is deleted along with it.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern_), e));
    e->setMaxLength(maxLength_);
    return e;
  }

 private:
  QString pattern_;
  int maxLength_;
};

// Calls `handle` for events of the watched object; true from it eats the event.
class EventHook : public QObject {
 public:
  // The hook is a child of the watched object, so it is deleted with it and needs no other owner.
  EventHook(QObject* watched, std::function<bool(QEvent*)> handle)
      : QObject(watched), handle_(std::move(handle)) {
    watched->installEventFilter(this);
  }
  // Every event of the watched object passes through handle_, and false lets the event go on.
  bool eventFilter(QObject*, QEvent* e) override { return handle_(e); }

 private:
  std::function<bool(QEvent*)> handle_;
};

QString cell(const QTableWidget* t, int row, int column) {
  const QTableWidgetItem* item = t->item(row, column);
  return item ? item->text() : QString();
}

void setCell(QTableWidget* t, int row, int column, const QString& text) {
  if (QTableWidgetItem* item = t->item(row, column))
    item->setText(text);
  else
    t->setItem(row, column, new QTableWidgetItem(text));
}

int pageOf(const QString& nodeType) {
  const std::optional<diagram::BlockKind> kind = blockKindOf(nodeType);
  // A known kind's page is its enum value plus one; a type with no kind shows the Process page.
  return kind ? static_cast<int>(*kind) + 1 : pgProcess;
}

void check(QButtonGroup* group, int id) {
  // An id with no button leaves the group as it was.
  if (QAbstractButton* b = group->button(id)) b->setChecked(true);
}

}  // namespace

TfrmChild::TfrmChild(TdmAdmin& dm, QWidget* parent) : QWidget(parent), dm_(dm) {
  setObjectName(QStringLiteral("frmChild"));
  // The window deletes itself once closeEvent accepts the close.
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(320, 200);
  view_ = new diagram::DiagramView(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  scene()->setGridVisible(true);
  scene()->setLinkPointsVisible(true);
  view_->setLeftRulerVisible(false);
  view_->setTopRulerVisible(false);
  view_->setZoom(100);
  view_->graphicsView()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_->graphicsView(), &QWidget::customContextMenuRequested, this, [this](QPoint p) {
    // The menu appears only when one is set, at the click point mapped from the viewport to the
    // screen.
    if (blockMenu_) blockMenu_->exec(view_->graphicsView()->viewport()->mapToGlobal(p));
  });

  panel_ = new TfrmProperties(this);
  // The first loop mode is checked so the group never starts with nothing chosen.
  check(panel_->rgLoopMode, 0);
  panel_->sgParms->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Description")});
  // The parameter and metric grids get their rows before any document is set; setMetrics({})
  // leaves one empty metric row.
  setParameterRows({});
  setMetrics({});
  connectDrawing();
  connectPanel();
}

TfrmChild::~TfrmChild() = default;

diagram::DiagramScene* TfrmChild::scene() const { return view_->scene(); }

void TfrmChild::setModified(bool on) {
  // The signal fires only on a real change.
  if (modified_ == on) return;
  modified_ = on;
  emit modifiedChanged(on);
}

int TfrmChild::nodeIndex(const QString& name) const {
  // An empty name never matches, so records of deleted blocks, whose NODE is cleared, are never
  // found.
  if (name.isEmpty()) return -1;
  for (int i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].NODE == name) return i;
  return -1;
}

TThisNode* TfrmChild::currentNode() {
  const int i = nodeIndex(currentBlock_);
  return i < 0 ? nullptr : &nodes_[i];
}

template <typename F>
void TfrmChild::edit(F change) {
  // Changes made while the panel is being filled are ignored entirely. Without a current record
  // the change is dropped, but the document still counts as modified.
  if (filling_ > 0) return;
  if (TThisNode* n = currentNode()) change(*n);
  setModified(true);
}

// ---- the drawing's events

void TfrmChild::connectDrawing() {
  diagram::DiagramScene* s = scene();
  connect(s, &diagram::DiagramScene::blockInserted, this, &TfrmChild::blockInserted);
  connect(s, &diagram::DiagramScene::lineInserted, this, [s](const QString& name) {
    // New lines get an arrowhead only at their end.
    s->setLineArrows(name, diagram::ArrowHead::None, diagram::ArrowHead::SolidArrow);
  });
  connect(s, &diagram::DiagramScene::controlRemoved, this, &TfrmChild::controlRemoved);
  connect(s, &diagram::DiagramScene::blockRestored, this, &TfrmChild::blockRestored);
  connect(s, &diagram::DiagramScene::modified, this, [this] { setModified(true); });
  connect(s, &diagram::DiagramScene::blockClicked, this, &TfrmChild::clickBlock);
  connect(s, &diagram::DiagramScene::canvasClicked, this, &TfrmChild::clickCanvas);
}

void TfrmChild::blockInserted(const QString& provisional) {
  const diagram::Diagram d = scene()->diagram();
  const diagram::Block* b = d.block(provisional.toStdString());
  if (b == nullptr) return;
  QStringList names;
  for (const diagram::Block& other : d.blocks()) names << QString::fromStdString(other.name);
  // The scene's provisional name is replaced by nodeName's choice among all block names. If the
  // rename fails, the record keeps the provisional name so it still matches the block.
  QString name = nodeName(provisional, b->kind, names);
  if (name != provisional && !scene()->renameBlock(provisional, name)) name = provisional;
  nodes_.append(newNode(name, b->kind));
  showBlock(name);
}

void TfrmChild::controlRemoved(const QString& name, bool isBlock) {
  if (!isBlock) return;
  const int i = nodeIndex(name);
  if (i >= 0) {
    // The record stays in nodes_ with an empty name, which hides it from lookups, and its index is
    // pushed onto a per-name stack for blockRestored.
    removed_[name].append(i);
    nodes_[i].NODE.clear();
  }
  // The deleted block may have been the current one, so the panel goes back to the process.
  clickCanvas();
}

void TfrmChild::blockRestored(const QString& name) {
  // The record of the block as it was deleted comes back with it, settings and all.
  QList<int>& stack = removed_[name];
  // Indices are popped newest first, and one whose record already has a name again is skipped.
  while (!stack.isEmpty()) {
    const int i = stack.takeLast();
    if (nodes_[i].NODE.isEmpty()) {
      nodes_[i].NODE = name;
      return;
    }
  }
  const diagram::Diagram d = scene()->diagram();
  // With no stored record, a fresh one is made for the block's kind.
  if (const diagram::Block* b = d.block(name.toStdString())) nodes_.append(newNode(name, b->kind));
}

void TfrmChild::clickCanvas() {
  currentBlock_.clear();
  panel_->setWindowTitle(QStringLiteral("Properties"));
  panel_->showPage(pgProcess);
}

void TfrmChild::clickBlock(const QString& name) {
  // While metrics are shown, a block click writes the block's name into the current From, To or
  // Node cell instead of selecting the block.
  if (panel_->metricsShowing()) {
    QTableWidget* g = panel_->sgMetrics;
    const int column = g->currentColumn();
    if (g->currentRow() >= 0 && (column == mcFrom || column == mcTo || column == mcNode))
      setCell(g, g->currentRow(), column, name);
    return;
  }
  showBlock(name);
}

void TfrmChild::showBlock(const QString& name) {
  currentBlock_ = name;
  panel_->setWindowTitle(name);
  const TThisNode* n = currentNode();
  if (n == nullptr) {  // a block without a record: nothing to show
    panel_->showPage(pgProcess);
    panel_->pages->currentWidget()->setEnabled(false);
    return;
  }
  panel_->showPage(pageOf(n->NODE_TYPE));
  fillPage(*n);
}

// ---- filling the pages

void TfrmChild::fillPage(const TThisNode& node) {
  // filling_ is a counter so fills can nest; edit() and the handlers that test it ignore the
  // signals that the setText calls below raise.
  ++filling_;
  const int page = pageOf(node.NODE_TYPE);
  // edtName and chkEnd are per-page arrays, and a page without such a control has a null entry.
  if (panel_->edtName[page]) panel_->edtName[page]->setText(node.NODE_DESC);
  if (panel_->chkEnd[page])
    panel_->chkEnd[page]->setChecked(node.END_PROCESS == QLatin1String("Y"));
  switch (page) {
    case pgDecision:
      fillDecision(node);
      break;
    case pgEmail:
      fillEmail(node);
      break;
    case pgFile:
      // A file's valHead is "path;contents": "a.txt;hello" gives path a.txt and contents hello,
      // "a.txt" alone gives empty contents, and any later ";" stays in the contents.
      panel_->edtFilePath->setText(node.valHead.section(QLatin1Char(';'), 0, 0));
      panel_->memContents->setPlainText(node.valHead.indexOf(QLatin1Char(';')) < 0
                                            ? QString()
                                            : node.valHead.section(QLatin1Char(';'), 1));
      // "C" checks Create; anything else, empty included, checks Append.
      check(panel_->rgFileMode, node.CREATE_OR_APPEND == QLatin1String("C") ? 0 : 1);
      break;
    case pgSubProcess:
      fillSubProcess(node);
      break;
    case pgScript:
      panel_->edtScript->setText(node.valHead);
      // "S" checks the second button; anything else checks the first.
      check(panel_->rgScriptMode, node.ASYNC_OR_SYNC == QLatin1String("S") ? 1 : 0);
      break;
    case pgSQL:
      panel_->memSQL->setPlainText(node.valHead);
      break;
    default:
      break;
  }
  --filling_;
}

void TfrmChild::fillDecision(const TThisNode& node) {
  QTableWidget* g = panel_->vlePaths;
  g->setRowCount(0);
  // Each child block of the decision becomes a row: a read-only "name-description" key and its
  // path value.
  for (const std::string& c : scene()->diagram().childBlocks(node.NODE.toStdString())) {
    const QString child = QString::fromStdString(c);
    // The description is read from the stored process, so a child not yet saved shows just
    // "name-".
    const QString desc = queryColumn(dm_,
                                     "select NODE_DESC from WF_PROCESS_NODE where PROCESS = :1 "
                                     "and NODE = :2",
                                     {processName(), child})
                             .value(0);
    QString value;
    for (const QString& line : node.paths)
      if (line.section(QLatin1Char('='), 0, 0) == child) value = line.section(QLatin1Char('='), 1);
    // Rows are inserted at the top, so the grid lists the children in reverse of childBlocks
    // order.
    g->insertRow(0);
    auto* key = new QTableWidgetItem(child + QLatin1Char('-') + desc);
    key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    g->setItem(0, 0, key);
    g->setItem(0, 1, new QTableWidgetItem(value));
  }
  // With no children the grid is disabled.
  g->setEnabled(g->rowCount() > 0);
  panel_->edtTestResult->setText(node.valHead);
}

void TfrmChild::fillEmail(const TThisNode& node) {
  QComboBox* box = panel_->cboEmail;
  box->clear();
  for (const QStringList& r :
       queryRows(dm_, "select EMAIL_ID, EMAIL_NAME from WF_EMAIL_HDR order by EMAIL_NAME"))
    box->addItem(r.value(1), r.value(0));
  // An e-mail's valHead is "EMAIL_ID:to;cc;". The id before the first ":" picks the combo item by
  // its data, and an unknown id leaves no item current.
  box->setCurrentIndex(box->findData(node.valHead.section(QLatin1Char(':'), 0, 0)));
  const qsizetype colon = node.valHead.indexOf(QLatin1Char(':'));
  if (colon >= 0) {
    const QString rest = node.valHead.mid(colon + 1);
    const qsizetype semi = rest.indexOf(QLatin1Char(';'));
    panel_->edtTo->setText(semi < 0 ? rest : rest.left(semi));
    // Cc is what follows the first ";", less one trailing ";": "a@x;b@y;" gives To a@x and Cc b@y.
    panel_->edtCc->setText(semi < 0 ? QString()
                                    : rest.mid(semi + 1).chopped(rest.endsWith(';') ? 1 : 0));
  } else {
    panel_->edtTo->clear();
    panel_->edtCc->clear();
  }
  showEmailPreview();
}

void TfrmChild::showEmailPreview() {
  const QList<QStringList> rows =
      queryRows(dm_, "select EMAIL_SUBJECT, EMAIL_BODY from WF_EMAIL_HDR where EMAIL_ID = :1",
                {panel_->cboEmail->currentData().toString()});
  // A missing e-mail leaves subject and body empty. Both are kept because runBinds searches them
  // for bind names.
  emailSubject_ = rows.isEmpty() ? QString() : rows.first().value(0);
  emailBody_ = rows.isEmpty() ? QString() : rows.first().value(1);
  panel_->edtSubject->setText(emailSubject_);
  // Bodies may be HTML; a browser shows them without running anything.
  panel_->memBody->setHtml(emailBody_);
}

void TfrmChild::fillSubProcess(const TThisNode& node) {
  QComboBox* box = panel_->cboSubProcess;
  box->clear();
  // Every other process is offered, sorted ignoring case. A stored sub-process no longer in the
  // list is added so the node's value can still be shown.
  QStringList names =
      queryColumn(dm_, "select PROCESS from WF_PROCESS where PROCESS <> :1", {processName()});
  names.sort(Qt::CaseInsensitive);
  box->addItems(names);
  if (!node.valHead.isEmpty() && box->findText(node.valHead) < 0) box->addItem(node.valHead);
  box->setCurrentIndex(box->findText(node.valHead));
  reloadSubProcessLists(true);
  check(panel_->rgSubMode, node.ASYNC_OR_SYNC == QLatin1String("S") ? 1 : 0);
}

void TfrmChild::reloadSubProcessLists(bool showMap) {
  const auto parms = [this](const QString& process) {
    return terminatedItems(
        queryColumn(dm_, "select PARMS from WF_PROCESS where PROCESS = :1", {process}).value(0));
  };
  panel_->lbSource->clear();
  // The left list always shows this process's own parameters.
  panel_->lbSource->addItems(parms(processName()));
  panel_->lbSubParms->clear();
  const TThisNode* n = currentNode();
  // A node with a map shows it; one without shows the sub-process's parameters to map.
  if (showMap && n && !n->subMap.isEmpty())
    panel_->lbSubParms->addItems(n->subMap);
  else if (!panel_->cboSubProcess->currentText().isEmpty())
    panel_->lbSubParms->addItems(parms(panel_->cboSubProcess->currentText()));
}

// ---- the panel's controls

void TfrmChild::connectPanel() {
  connectProcessPage();
  connectNodePages();
}

void TfrmChild::connectNodePages() {
  TfrmProperties* p = panel_;
  for (int page = 0; page < kPageCount; ++page) {
    if (p->edtName[page])
      connect(p->edtName[page], &QLineEdit::textEdited, this,
              [this](const QString& t) { edit([&t](TThisNode& n) { n.NODE_DESC = t; }); });
    if (p->chkEnd[page])
      connect(p->chkEnd[page], &QCheckBox::clicked, this, [this](bool on) {
        edit(
            [on](TThisNode& n) { n.END_PROCESS = on ? QStringLiteral("Y") : QStringLiteral("N"); });
      });
    if (p->btnBinds[page])
      connect(p->btnBinds[page], &QPushButton::clicked, this, [this, page] { runBinds(page); });
  }
  // Decision
  connect(p->vlePaths, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Only the value column is editable. Items set by fillDecision reach edit() while filling,
    // which ignores them.
    if (item->column() == 1) setPaths();
  });
  // Email
  connect(p->cboEmail, &QComboBox::activated, this, [this] {
    setEmailVal();
    // The preview is refreshed only for a user's choice, because fillEmail shows it itself.
    if (filling_ == 0) showEmailPreview();
  });
  for (QLineEdit* e : {p->edtTo, p->edtCc})
    connect(e, &QLineEdit::textEdited, this, &TfrmChild::setEmailVal);
  // File
  connect(p->edtFilePath, &QLineEdit::textChanged, this, &TfrmChild::setFileVal);
  connect(p->memContents, &QPlainTextEdit::textChanged, this, &TfrmChild::setFileVal);
  connect(p->rgFileMode, &QButtonGroup::idClicked, this, [this](int id) {
    edit([id](TThisNode& n) {
      n.CREATE_OR_APPEND = id == 0 ? QStringLiteral("C") : QStringLiteral("A");
    });
  });
  connect(p->btnFilePick, &QPushButton::clicked, this, [this] { pickFile(panel_->edtFilePath); });
  // SubProcess
  connect(p->cboSubProcess, &QComboBox::activated, this, [this] {
    // The chosen sub-process is stored, and then the right list shows its parameters instead of
    // the node's saved map.
    edit([this](TThisNode& n) { n.valHead = panel_->cboSubProcess->currentText(); });
    reloadSubProcessLists(false);
  });
  new EventHook(p->edtText, [this](QEvent* e) {
    // Focusing the text box clears the source selection, and clicking a source clears the text, so
    // mapParameter sees only one of the two.
    if (e->type() == QEvent::FocusIn) panel_->lbSource->clearSelection();
    return false;
  });
  connect(p->lbSource, &QListWidget::itemClicked, this, [this] { panel_->edtText->clear(); });
  connect(p->btnMap, &QPushButton::clicked, this, &TfrmChild::mapParameter);
  for (QButtonGroup* g : {p->rgSubMode, p->rgScriptMode})
    connect(g, &QButtonGroup::idClicked, this, [this](int id) {
      edit([id](TThisNode& n) {
        n.ASYNC_OR_SYNC = id == 0 ? QStringLiteral("A") : QStringLiteral("S");
      });
    });
  // Script
  connect(p->edtScript, &QLineEdit::textChanged, this,
          [this](const QString& t) { edit([&t](TThisNode& n) { n.valHead = t; }); });
  connect(p->btnScriptPick, &QPushButton::clicked, this, [this] { pickFile(panel_->edtScript); });
  // SQL
  connect(p->memSQL, &QPlainTextEdit::textChanged, this,
          [this] { edit([this](TThisNode& n) { n.valHead = panel_->memSQL->toPlainText(); }); });
  connect(p->btnValidate, &QPushButton::clicked, this, [this] {
    // Only a message is shown; the node is not changed.
    dm_.messenger().show(this, validateStatement(dm_, panel_->memSQL->toPlainText()));
  });
}

void TfrmChild::setPaths() {
  QStringList paths;
  QTableWidget* g = panel_->vlePaths;
  for (int r = 0; r < g->rowCount(); ++r)
    paths << cell(g, r, 0).section(QLatin1Char('-'), 0, 0) + QLatin1Char('=') + cell(g, r, 1);
  edit([&paths](TThisNode& n) { n.paths = paths; });
}

void TfrmChild::setEmailVal() {
  // Builds "EMAIL_ID:to;cc;", the form fillEmail reads back.
  const QString val = panel_->cboEmail->currentData().toString() + QLatin1Char(':') +
                      panel_->edtTo->text() + QLatin1Char(';') + panel_->edtCc->text() +
                      QLatin1Char(';');
  edit([&val](TThisNode& n) { n.valHead = val; });
}

void TfrmChild::setFileVal() {
  const QString val =
      panel_->edtFilePath->text() + QLatin1Char(';') + panel_->memContents->toPlainText();
  edit([&val](TThisNode& n) { n.valHead = val; });
}

void TfrmChild::mapParameter() {
  QListWidgetItem* target = panel_->lbSubParms->currentItem();
  // Only a current item that is also selected is mapped.
  if (target == nullptr || !target->isSelected()) return;
  const QString name = target->text().section(QLatin1Char('='), 0, 0);
  const QString text = panel_->edtText->text();
  if (!text.isEmpty()) {
    // Typed text wins over a source and is quoted: target "P1=old" with text abc becomes P1="abc".
    // Otherwise it becomes "P1=" plus the source item's text.
    target->setText(name + QStringLiteral("=\"") + text + QLatin1Char('"'));
  } else {
    QListWidgetItem* source = panel_->lbSource->currentItem();
    if (source == nullptr || !source->isSelected()) return;
    target->setText(name + QLatin1Char('=') + source->text());
  }
  QStringList map;
  // The whole right list, mapped or not, becomes the node's map.
  for (int i = 0; i < panel_->lbSubParms->count(); ++i) map << panel_->lbSubParms->item(i)->text();
  edit([&map](TThisNode& n) { n.subMap = map; });
}

void TfrmChild::runBinds(int page) {
  TThisNode* n = currentNode();
  if (n == nullptr) return;
  QString text;
  switch (page) {
    case pgDecision:
      // A decision has a single bind variable, ":test".
      text = QStringLiteral(":test");
      break;
    case pgEmail:
      // All the e-mail parts are searched for binds, joined with spaces so names do not run
      // together.
      text =
          QStringList{panel_->edtTo->text(), panel_->edtCc->text(), emailSubject_, emailBody_}.join(
              QLatin1Char(' '));
      break;
    case pgFile:
      text = panel_->edtFilePath->text() + QLatin1Char(' ') + panel_->memContents->toPlainText();
      break;
    case pgScript:
      text = panel_->edtScript->text();
      break;
    case pgSQL:
      text = panel_->memSQL->toPlainText();
      break;
    default:
      return;
  }
  // The block name is kept so the code can check after the dialog that the same record is still
  // current.
  const QString block = currentBlock_;
  const QStringList binds = editBinds(dm_, this, processName(), text, n->binds, parameterRows());
  n = currentNode();  // the dialog ran an event loop
  // The result is dropped if the record is gone or another block became current while the dialog
  // ran.
  if (n == nullptr || currentBlock_ != block) return;
  // Changed binds are unsaved changes like any other: closing must not lose them.
  if (binds != n->binds) setModified(true);
  n->binds = binds;
  if (page == pgDecision) {
    // A decision's test result is whatever follows the first "=" of its first bind line:
    // ":test=parameter.4 (EmpId)" gives "parameter.4 (EmpId)".
    const QString test = binds.isEmpty() ? QString() : binds.first().section(QLatin1Char('='), 1);
    // The field is set under filling_, so handlers that test the counter ignore it, and valHead is
    // then set directly.
    ++filling_;
    panel_->edtTestResult->setText(test);
    --filling_;
    n->valHead = test;
  }
}

void TfrmChild::pickFile(QLineEdit* field) {
  // The dialog opens in the folder of the current value.
  const QString start = QFileInfo(field->text()).path();
  const QString file =
      QFileDialog::getOpenFileName(this, QString(), start, QStringLiteral("All files (*)"));
  // Cancel returns an empty name and leaves the field as it was. setText raises textChanged, so
  // the node's value follows.
  if (!file.isEmpty()) field->setText(file);
}

// ---- the Process page

void TfrmChild::connectProcessPage() {
  TfrmProperties* p = panel_;
  connect(p->memDescription, &QPlainTextEdit::textChanged, this, [this] {
    // Only typing counts, because setDocument fills the description under filling_.
    if (filling_ == 0) setModified(true);
  });
  connect(p->rgLoopMode, &QButtonGroup::idClicked, this, [this] { setModified(true); });

  QTableWidget* parms = p->sgParms;
  parms->setItemDelegateForColumn(1,
                                  new PatternDelegate(QStringLiteral("[A-Za-z0-9]*"), 255, parms));
  parms->setEditTriggers(QAbstractItemView::AllEditTriggers);
  connect(parms, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == 1) parameterEdited(item->row());
  });
  connect(parms, &QTableWidget::currentCellChanged, this,
          [this, parms](int row, int column, int oldRow, int) {
            // "#" is never current; a row only once the one above has a description.
            if (row < 0) return;
            if (column == 0 || (row > 0 && cell(parms, row - 1, 1).isEmpty())) {
              QSignalBlocker block(parms);
              // Signals are blocked so moving back does not re-enter this handler. The cell moves
              // to the previous row, or to row 0 when there was none.
              parms->setCurrentCell(oldRow >= 0 && oldRow != row ? oldRow : 0, 1);
            }
          });
  new EventHook(parms, [this, parms](QEvent* e) {
    // Delete empties the current row's description instead of reaching the table, and itemChanged
    // then renumbers the row.
    if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Delete)
      return false;
    if (parms->currentRow() >= 0) setCell(parms, parms->currentRow(), 1, QString());
    return true;
  });
  connect(p->btnMoveUp, &QPushButton::clicked, this, [this] { moveParameter(-1); });
  connect(p->btnMoveDown, &QPushButton::clicked, this, [this] { moveParameter(1); });

  QTableWidget* metrics = p->sgMetrics;
  metrics->setEditTriggers(QAbstractItemView::AllEditTriggers);
  metrics->setItemDelegateForColumn(
      mcHours, new PatternDelegate(QStringLiteral("[1-9][0-9]{0,2}"), 3, metrics));
  connect(metrics, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { metricEdited(item->row(), item->column()); });
  connect(p->btnAddMetric, &QPushButton::clicked, this, &TfrmChild::addMetric);
  connect(p->btnDeleteMetric, &QPushButton::clicked, this, &TfrmChild::deleteMetric);
}

QStringList TfrmChild::parameterRows() const {
  QStringList rows;
  // There are always kParameterRows entries, empty ones included, so each position matches its
  // parameter number.
  for (int r = 0; r < kParameterRows; ++r) rows << cell(panel_->sgParms, r, 1);
  return rows;
}

void TfrmChild::setParameterRows(const QStringList& rows) {
  ++filling_;
  QTableWidget* g = panel_->sgParms;
  for (int r = 0; r < kParameterRows; ++r) {
    auto* number = new QTableWidgetItem;
    number->setFlags(Qt::ItemIsEnabled);
    g->setItem(r, 0, number);
    setCell(g, r, 1, rows.value(r));
    // parameterEdited runs for each row to set its number, and filling_ keeps it from marking the
    // document modified.
    parameterEdited(r);
  }
  --filling_;
}

void TfrmChild::parameterEdited(int row) {
  QTableWidget* g = panel_->sgParms;
  ++filling_;
  if (QTableWidgetItem* number = g->item(row, 0))
    number->setText(cell(g, row, 1).isEmpty() ? QString() : QString::number(row + 1));
  --filling_;
  // The counter is tested after it is restored, so only an edit made outside any fill marks the
  // document modified.
  if (filling_ == 0) setModified(true);
}

void TfrmChild::moveParameter(int delta) {
  QTableWidget* g = panel_->sgParms;
  const int row = g->currentRow();
  const int other = row + delta;
  if (row < 0 || other < 0 || other >= kParameterRows) return;
  // A row moves up only if it has a description, and down only if the row below has one.
  if (delta < 0 && cell(g, row, 1).isEmpty()) return;
  if (delta > 0 && cell(g, other, 1).isEmpty()) return;
  const QString a = cell(g, row, 1), b = cell(g, other, 1);
  setCell(g, row, 1, b);
  setCell(g, other, 1, a);
  // The two setCell calls raise itemChanged, which renumbers both rows.
  g->setCurrentCell(other, 1);
  setModified(true);
}

void TfrmChild::setMetrics(const QList<TMetric>& list) {
  ++filling_;
  QTableWidget* g = panel_->sgMetrics;
  // The grid keeps at least one row, left empty when the list is empty.
  g->setRowCount(std::max<int>(1, static_cast<int>(list.size())));
  for (int r = 0; r < g->rowCount(); ++r) {
    // list.value(r) gives an empty metric for that padding row.
    const TMetric m = list.value(r);
    const QString cells[kMetricColumns] = {m.description, m.from, m.to, m.hours, m.node};
    for (int c = 0; c < kMetricColumns; ++c) setCell(g, r, c, cells[c]);
  }
  --filling_;
}

QList<TMetric> TfrmChild::metrics() const {
  QList<TMetric> out;
  const QTableWidget* g = panel_->sgMetrics;
  for (int r = 0; r < g->rowCount(); ++r)
    out << TMetric{cell(g, r, mcDescription), cell(g, r, mcFrom), cell(g, r, mcTo),
                   cell(g, r, mcHours), cell(g, r, mcNode)};
  return out;
}

void TfrmChild::metricEdited(int row, int column) {
  if (filling_ > 0) return;
  QTableWidget* g = panel_->sgMetrics;
  // An emptied description is refilled with "Metric" and the row number, so row 0 gets Metric1;
  // filling_ stops that setCell from coming back here.
  if (column == mcDescription && cell(g, row, column).isEmpty()) {
    ++filling_;
    setCell(g, row, column, QStringLiteral("Metric") + QString::number(row + 1));
    --filling_;
  }
  setModified(true);
}

void TfrmChild::addMetric() {
  QTableWidget* g = panel_->sgMetrics;
  ++filling_;
  // The new row's cells are created under filling_, so metricEdited does not name them.
  g->insertRow(g->rowCount());
  for (int c = 0; c < kMetricColumns; ++c) setCell(g, g->rowCount() - 1, c, QString());
  --filling_;
  g->setCurrentCell(g->rowCount() - 1, mcDescription);
  g->setFocus();
  setModified(true);
}

void TfrmChild::deleteMetric() {
  QTableWidget* g = panel_->sgMetrics;
  const int row = g->currentRow();
  if (row < 0) return;
  ++filling_;
  if (row == 0) {  // the first data row stays, emptied
    for (int c = 0; c < kMetricColumns; ++c) setCell(g, 0, c, QString());
  } else {
    g->removeRow(row);
  }
  --filling_;
  setModified(true);
}

// ---- the process as a whole

ProcessDoc TfrmChild::document() const {
  ProcessDoc doc;
  doc.description = panel_->memDescription->toPlainText();
  // Any checked id other than 1, or none at all, is stored as 0.
  doc.loopMode = panel_->rgLoopMode->checkedId() == 1 ? 1 : 0;
  doc.parameters = parameterRows();
  doc.metrics = metrics();
  doc.nodes = nodes_;
  doc.diagram = scene()->text();
  return doc;
}

void TfrmChild::setDocument(const ProcessDoc& doc) {
  ++filling_;
  scene()->loadText(doc.diagram);
  nodes_ = doc.nodes;
  // The removed-record stacks belong to the previous drawing and are dropped.
  removed_.clear();
  panel_->memDescription->setPlainText(doc.description);
  check(panel_->rgLoopMode, doc.loopMode == 1 ? 1 : 0);
  // The counter comes down here because setParameterRows and setMetrics take filling_ themselves.
  --filling_;
  setParameterRows(doc.parameters);
  setMetrics(doc.metrics);
  // The panel returns to the Process page with no current block, and the loaded document starts
  // unmodified.
  clickCanvas();
  setModified(false);
}

bool TfrmChild::save() {
  const ProcessDoc doc = document();
  // checkSavable returns a reason when the document cannot be stored; the user sees it and nothing
  // is saved.
  if (const std::optional<QString> why = checkSavable(doc)) {
    dm_.messenger().show(this, *why, MsgKind::Warning);
    return false;
  }
  // Modified is cleared before storing, and afterwards saved is emitted with the process name.
  setModified(false);
  saveProcessDoc(dm_, processName(), doc);
  emit saved(processName());
  return true;
}

void TfrmChild::closeEvent(QCloseEvent* event) {
  if (modified_) {
    // Yes saves, No discards, and any other answer, Cancel included, keeps the window open.
    switch (dm_.messenger().ask(this, QStringLiteral("Do you want to save the changes?"),
                                MsgKind::Information, MsgButtons::YesNoCancel)) {
      case MsgAnswer::Yes:
        if (!save()) {  // nothing was stored: keep the window and its changes
          event->ignore();
          return;
        }
        break;
      case MsgAnswer::No:
        break;
      default:
        event->ignore();
        return;
    }
  }
  event->accept();
}

}  // namespace vlt::admin

/*
 * Shows one catalog tree as a Qt tree widget and turns its items into CatalogEntry trees and back.
 * Each item keeps its kind and the text last accepted for it in item data. Drags are taken only
 * from CatalogTree widgets, and dragMoveEvent and dropEvent both go through effectAt, which joins
 * the hit test with catalogDropEffect, so the cursor and the drop follow the same rules.
 * settingUp_ is raised around every text change the tree makes itself, so onItemChanged reacts
 * only to edits by the user. In the Processes role an edit becomes a renameRequested signal, and a
 * drop from the other tree deletes the dragged entry there.
 */
#include "frame/catalogtree.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>

namespace vlt::admin {
namespace {

// Item data roles: the kind as an int, and the text last accepted for the entry, which
// onItemChanged compares with the current text and passes on as the old name.
constexpr int kKindRole = Qt::UserRole;
constexpr int kOldTextRole = Qt::UserRole + 1;

// Any kind other than 0 and 2, kEditableEntry included, gets the file picture.
QIcon pictureOf(int kind) {
  QStyle* s = QApplication::style();
  switch (kind) {
    case kCategory:
      return s->standardIcon(QStyle::SP_DirIcon);
    case kProcessEntry:
      return s->standardIcon(QStyle::SP_FileDialogContentsView);
    default:
      return s->standardIcon(QStyle::SP_FileIcon);
  }
}

// Also true when item is ancestor itself; effectAt uses it to refuse dropping an entry onto itself
// or onto anything below it.
bool isInside(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) {
  for (; item != nullptr; item = item->parent())
    if (item == ancestor) return true;
  return false;
}

// Collects the children into e first and appends e afterwards, so siblings keep their order and
// the result has the tree order that formatCatalog writes.
void collect(const QTreeWidgetItem* item, QList<CatalogEntry>& out) {
  CatalogEntry e{CatalogTree::kind(item), item->text(0), {}};
  for (int i = 0; i < item->childCount(); ++i) collect(item->child(i), e.children);
  out.append(e);
}

}  // namespace

// Single selection matters because a drop moves only the source's current item. CopyAction keeps
// Qt's own drag code from removing the source item; dropFrom does every move itself. The context
// menu is left to the main window.
CatalogTree::CatalogTree(Role role, const QString& caption, QWidget* parent)
    : QTreeWidget(parent), role_(role) {
  setHeaderLabel(caption);
  header()->setSectionsClickable(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QTreeWidget::itemChanged, this, &CatalogTree::onItemChanged);
}

// Gives -1 for nullptr, so callers can compare the result with a kind without checking for null.
// An item without kind data reads as 0, because an invalid QVariant converts to 0.
int CatalogTree::kind(const QTreeWidgetItem* item) {
  return item ? item->data(0, kKindRole).toInt() : -1;
}

// The item has no parent yet; whoever inserts it into a tree takes ownership.
QTreeWidgetItem* CatalogTree::makeItem(int kind, const QString& text) const {
  auto* item = new QTreeWidgetItem;
  item->setData(0, kKindRole, kind);
  item->setIcon(0, pictureOf(kind));
  item->setText(0, text);
  item->setData(0, kOldTextRole, text);
  // Categories and plain entries may be renamed in place; in "All Processes" renaming a
  // process entry renames the process.
  const bool editable = role_ == Role::Processes || kind != kProcessEntry;
  if (editable) item->setFlags(item->flags() | Qt::ItemIsEditable);
  return item;
}

QList<CatalogEntry> CatalogTree::entries() const {
  QList<CatalogEntry> out;
  for (int i = 0; i < topLevelItemCount(); ++i) collect(topLevelItem(i), out);
  return out;
}

// Uses a std::function because the lambda calls itself for each level of children. settingUp_
// keeps onItemChanged out while the items are built.
void CatalogTree::setEntries(const QList<CatalogEntry>& entries) {
  settingUp_ = true;
  clear();
  std::function<void(QTreeWidgetItem*, const QList<CatalogEntry>&)> add =
      [&](QTreeWidgetItem* parent, const QList<CatalogEntry>& list) {
        for (const CatalogEntry& e : list) {
          QTreeWidgetItem* item = makeItem(e.kind, e.text);
          if (parent)
            parent->addChild(item);
          else
            addTopLevelItem(item);
          add(item, e.children);
        }
      };
  add(nullptr, entries);
  settingUp_ = false;
}

// MatchRecursive also finds nested entries; the match is exact and case-sensitive, so "abc" does
// not find "ABC".
QList<QTreeWidgetItem*> CatalogTree::findAll(const QString& text) const {
  return findItems(text, Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchCaseSensitive);
}

// Looks for duplicates only among top-level items, the only level the process list uses. The entry
// goes before the first item that is not less than name, compared case-insensitively: with "alpha"
// and "Gamma" listed, "beta" stops at "Gamma" and goes in at index 1.
void CatalogTree::addProcess(const QString& name) {
  if (!findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) return;
  settingUp_ = true;
  int at = 0;
  while (at < topLevelItemCount() &&
         QString::compare(topLevelItem(at)->text(0), name, Qt::CaseInsensitive) < 0)
    ++at;
  insertTopLevelItem(at, makeItem(kProcessEntry, name));
  settingUp_ = false;
}

void CatalogTree::setEntryText(QTreeWidgetItem* item, const QString& text) {
  settingUp_ = true;
  item->setText(0, text);
  item->setData(0, kOldTextRole, text);
  settingUp_ = false;
}

// With no item at pos, *target stays nullptr and the hit is Empty. The label's right edge is
// estimated: with the cell at x 40, a 16 pixel icon, 2 pixel margins and 60 pixels of text it lies
// at 40+16+4+60+8 = 128, so x 100 is Label and x 150 is Other.
DropHit CatalogTree::hitTest(const QPoint& pos, QTreeWidgetItem** target) const {
  QTreeWidgetItem* item = itemAt(pos);
  *target = item;
  if (item == nullptr) return DropHit::Empty;
  const QRect cell = visualItemRect(item);
  if (pos.x() < cell.left()) return DropHit::Indent;
  // The label: the picture, the gap after it and the text.
  const int labelRight = cell.left() + iconSize().width() +
                         2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) +
                         fontMetrics().horizontalAdvance(item->text(0)) + 8;
  return pos.x() <= labelRight ? DropHit::Label : DropHit::Other;
}

// In the Processes role *target stays nullptr, since the drop goes to the end of the list and no
// hit test is needed.
DropEffect CatalogTree::effectAt(CatalogTree* source, const QPoint& pos,
                                 QTreeWidgetItem** target) const {
  *target = nullptr;
  if (source == nullptr || source->currentItem() == nullptr) return DropEffect::None;
  if (role_ == Role::Processes)
    // Dropping here takes an entry out of a category; the list itself never loses one.
    return source == this ? DropEffect::None : DropEffect::AtTopEnd;
  const DropHit hit = hitTest(pos, target);
  const DropEffect effect =
      catalogDropEffect(hit, *target ? std::optional<int>(kind(*target)) : std::nullopt);
  // An entry cannot go into itself or anything below it.
  if (source == this && *target && isInside(*target, currentItem())) return DropEffect::None;
  return effect;
}

// The order matters: the dragged item is taken out before the target's index is read, so
// BeforeTarget inserts at the right place among siblings that have just lost it. Taking the item
// keeps its children with it, and effectAt has already made sure that the target is not below it.
bool CatalogTree::dropFrom(CatalogTree* source, const QPoint& pos) {
  QTreeWidgetItem* target = nullptr;
  const DropEffect effect = effectAt(source, pos, &target);
  if (effect == DropEffect::None) return false;
  QTreeWidgetItem* dragged = source->currentItem();
  if (role_ == Role::Processes) {
    // In "All Processes" a drop only removes the dragged entry from "My Categories"; the list
    // already holds the process.
    delete dragged;
    return true;
  }
  QTreeWidgetItem* item = dragged;
  if (source == this) {
    QTreeWidgetItem* parent = dragged->parent();
    if (parent)
      parent->takeChild(parent->indexOfChild(dragged));
    else
      takeTopLevelItem(indexOfTopLevelItem(dragged));
  } else {
    // From the other tree a new process entry is made, and the source keeps its own item.
    item = makeItem(kProcessEntry, dragged->text(0));
  }
  switch (effect) {
    case DropEffect::AsChild:
      target->addChild(item);
      target->setExpanded(true);
      break;
    case DropEffect::AtTopEnd:
      addTopLevelItem(item);
      break;
    case DropEffect::BeforeTarget:
      if (QTreeWidgetItem* parent = target->parent())
        parent->insertChild(parent->indexOfChild(target), item);
      else
        insertTopLevelItem(indexOfTopLevelItem(target), item);
      break;
    case DropEffect::None:
      break;
  }
  // The dropped item becomes current, so the next drag or context menu acts on it.
  setCurrentItem(item);
  return true;
}

// A click on empty space leaves no current item, so the main window's "New Category" adds at the
// top level. A right-click makes the item under the cursor current before the context menu is
// built from currentItem().
void CatalogTree::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (item == nullptr) {
    clearSelection();
    setCurrentItem(nullptr);
  } else if (event->button() == Qt::RightButton) {
    setCurrentItem(item);
  }
  QTreeWidget::mousePressEvent(event);
}

// A process entry opens instead of passing the double-click on, so no expanding or in-place
// editing starts. Other kinds get the base behaviour.
void CatalogTree::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (item && kind(item) == kProcessEntry) {
    emit openRequested(item->text(0));
    return;
  }
  QTreeWidget::mouseDoubleClickEvent(event);
}

void CatalogTree::dragEnterEvent(QDragEnterEvent* event) {
  if (qobject_cast<CatalogTree*>(event->source()))
    event->acceptProposedAction();
  else
    event->ignore();
}

// Checked again at every move; ignoring the event shows the no-drop cursor at this point.
void CatalogTree::dragMoveEvent(QDragMoveEvent* event) {
  QTreeWidgetItem* target = nullptr;
  auto* source = qobject_cast<CatalogTree*>(event->source());
  if (effectAt(source, event->position().toPoint(), &target) == DropEffect::None) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CatalogTree::dropEvent(QDropEvent* event) {
  auto* source = qobject_cast<CatalogTree*>(event->source());
  // A copy action: the source view must not remove anything on its own.
  event->setDropAction(Qt::CopyAction);
  if (dropFrom(source, event->position().toPoint()))
    event->accept();
  else
    event->ignore();
}

// itemChanged also fires for data and icon changes, so an unchanged text is skipped. In the
// Processes role the stored old text stays until the main window calls setEntryText. Elsewhere the
// new text becomes the stored one, with settingUp_ raised because setData fires itemChanged again.
void CatalogTree::onItemChanged(QTreeWidgetItem* item, int column) {
  if (settingUp_ || column != 0) return;
  const QString oldText = item->data(0, kOldTextRole).toString();
  const QString newText = item->text(0);
  if (newText == oldText) return;
  if (role_ == Role::Processes) {
    // The main window decides; it sets the text back when the rename is refused.
    emit renameRequested(item, oldText, newText);
    return;
  }
  settingUp_ = true;
  item->setData(0, kOldTextRole, newText);
  settingUp_ = false;
}

}  // namespace vlt::admin

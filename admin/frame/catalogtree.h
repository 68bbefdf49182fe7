// CatalogTree: one of the two trees of the process catalog. "My Categories" holds
// categories and process references arranged by the user; "All Processes" lists the
// repository's processes. The tree knows its entries' kinds, pictures, in-place editing,
// the hit test and the drop rules; the main window connects its signals. GUI thread only.
#pragma once

#include <QTreeWidget>

#include "frame/catalog.h"

namespace vlt::admin {

class CatalogTree : public QTreeWidget {
  Q_OBJECT
 public:
  enum class Role { Categories, Processes };
  CatalogTree(Role role, const QString& caption, QWidget* parent = nullptr);

  Role role() const { return role_; }

  static int kind(const QTreeWidgetItem* item);
  // A new entry of `kind` (picture and editing as the kind and tree allow).
  QTreeWidgetItem* makeItem(int kind, const QString& text) const;

  // The entries of the whole tree, and a tree holding exactly `entries`.
  QList<CatalogEntry> entries() const;
  void setEntries(const QList<CatalogEntry>& entries);

  // Every entry (at any depth) whose text is `text`.
  QList<QTreeWidgetItem*> findAll(const QString& text) const;

  // The hit test at a point of the viewport; *target is the entry there (or nullptr).
  DropHit hitTest(const QPoint& pos, QTreeWidgetItem** target) const;

  // Drops the selected entry of `source` at `pos` (the viewport's coordinates), by the
  // rules of this tree; true when something changed. dropEvent() calls it.
  bool dropFrom(CatalogTree* source, const QPoint& pos);

  // Sets an entry's text without taking it as an edit by the user.
  void setEntryText(QTreeWidgetItem* item, const QString& text);

  // "All Processes": adds a process entry keeping the list sorted (none twice).
  void addProcess(const QString& name);

 signals:
  // An entry was opened by a double-click (process entries only).
  void openRequested(const QString& name);
  // "All Processes": an entry's text was edited from `oldName` to `newName`.
  void renameRequested(QTreeWidgetItem* item, const QString& oldName, const QString& newName);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Whether a drop from `source` at `pos` would change anything, and what.
  DropEffect effectAt(CatalogTree* source, const QPoint& pos, QTreeWidgetItem** target) const;
  void onItemChanged(QTreeWidgetItem* item, int column);

  Role role_;
  bool settingUp_ = false;  // true while the tree itself changes texts
};

}  // namespace vlt::admin

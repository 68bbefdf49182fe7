// CdsEditor: the browse and edit cycle shared by the e-mail template and SQL function
// editors. A read-only grid of a cached dataset of the data module, sorted by its key, with
// a detail panel below it; "&Add" and "&Update" enter edit mode, "&Save" checks the
// required fields and the key and posts (written to the database at once), "&Cancel" and
// "Close" cancel (asking first when the record changed), "&Delete" deletes (asking while
// the delete confirmations are on). Subclasses build the detail controls. GUI thread only.
#pragma once

#include <QDialog>
#include <QList>
#include <vector>

#include "data/admindm.h"

class QBoxLayout;
class QComboBox;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace vlt::admin {

class CdsModel;

class CdsEditor : public QDialog {
  Q_OBJECT
 public:
  bool editing() const { return editing_; }
  // The row of the dataset shown in the detail panel, -1 for none.
  int currentRow() const;

 public slots:
  void add();
  void update();
  // False when nothing was saved (an empty required field, a key in use, a refusal).
  bool save();
  // The "&Cancel" handler; false when the user chose to go on editing.
  bool cancel();
  void remove();
  // "Close", the close box and Escape: the cancel handler, then closing with Cancel.
  void reject() override;

 protected:
  // One detail control bound to a column of the dataset.
  struct Field {
    QWidget* control;  // a QLineEdit, QPlainTextEdit or QComboBox
    const char* column;
  };
  // A column of the grid with its heading.
  struct GridColumn {
    const char* column;
    const char* heading;
    bool stretch = false;  // takes the room the others leave
  };
  struct Setup {
    std::vector<Field> fields;
    std::vector<GridColumn> grid;
    QList<QWidget*> required;  // in the order of the check
    QWidget* addFocus = nullptr;
    QWidget* updateFocus = nullptr;
    QString keyViolation;  // shown when the key is taken
    QString gridName;      // the grid's accessible name
  };

  // `dm` and `dataset` must outlive the editor. The subclass creates its controls, then
  // calls setUp() with them and the panel that holds them.
  CdsEditor(TdmAdmin& dm, CachedDataset& dataset, QWidget* parent);
  void setUp(QWidget* detail, Setup setup);

  // Extra buttons of a subclass go here, below the standard ones.
  QBoxLayout* buttonColumn() const { return buttons_; }
  // Called before "&Delete" deletes `row`: the message that refuses the delete ("" lets
  // it go ahead).
  virtual QString deleteRefusal(int row);
  // Called when a new record starts, to give it its defaults (CachedDataset::setDefault).
  virtual void newRecord();
  // Called after the detail panel shows a row (or none), for controls with their own rules.
  virtual void shown(int row);
  // Called after a record was saved.
  virtual void saved(int row);

  TdmAdmin& dm_;
  CachedDataset& dataset_;

 private:
  void setEditing(bool on);
  void showRow(int row);
  void refresh(int row);  // re-reads the grid and makes `row` current
  QString text(const Field& f) const;
  void setText(const Field& f, const QString& value);
  void fieldEdited(const Field& f);
  // Another row holding `key` as the database compares keys (letter case and trailing
  // blanks ignored).
  bool keyTaken(const QString& key, int except) const;

  Setup setup_;
  CdsModel* model_ = nullptr;
  QSortFilterProxyModel* sorted_ = nullptr;
  QTableView* grid_ = nullptr;
  QWidget* detailPanel_ = nullptr;
  QBoxLayout* buttons_ = nullptr;
  QPushButton *btnAdd_, *btnUpdate_, *btnDelete_, *btnSave_, *btnCancel_, *btnClose_;
  int keyColumn_ = -1;
  std::vector<int> columns_;  // the dataset column of each field
  bool usable_ = false;       // the dataset is open with every column the editor needs
  bool editing_ = false;
  bool filling_ = false;
  int failedRow_ = -1;  // a row whose last post the database refused
};

}  // namespace vlt::admin

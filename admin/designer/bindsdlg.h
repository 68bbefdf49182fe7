// TfrmBinds, "Binds": the bind editor of a node. It shows the bind grid and the three
// lists and lets the user point each bind variable at a parameter, a function or an SQL
// node's result; editBinds() runs it for one call. GUI thread only.
#pragma once

#include <QDialog>

#include "data/admindm.h"
#include "designer/bindedit.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace vlt::admin {

class TfrmBinds : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmBinds(QWidget* parent = nullptr);

  // Preload: the three lists and the grid rows.
  void setLists(const QStringList& parameters, const QStringList& functions,
                const QStringList& variables);
  void setRows(const QList<BindRow>& rows);
  // The grid as it stands.
  QList<BindRow> rows() const;

  QTabWidget* pages;
  QListWidget *lbParameters, *lbFunctions, *lbVariables;
  QLineEdit* edtValue;
  QTableWidget* sgBinds;
  QPushButton *btnAddBind, *btnClearBind, *btnAddParm, *btnOK, *btnCancel;

 private:
  void listClicked(QListWidget* list);
  void updateButtons();
  void addBind();
  void clearBind();
  void addParmToRow();
  QListWidget* selectedList() const;
  int dataRow() const;  // the grid's current row, -1 when none
  void setCell(int row, int column, const QString& text);
};

// The edit-binds operation: finds the bind variables of `text`; none: "No bind variables
// were found." and `current` comes back. Otherwise runs the dialog on the grid and the
// lists (parameters from `parameterRows`, functions and the process's SQL nodes from the
// repository) and returns its lines on OK, `current` on Cancel.
QStringList editBinds(TdmAdmin& dm, QWidget* parent, const QString& process, const QString& text,
                      const QStringList& current, const QStringList& parameterRows);

}  // namespace vlt::admin

/*
 * Holds the text logic of the bind editor plus three repository calls. Bind names are scanned from
 * a node's text, openingRows turns them into grid rows, and bindLinesOf turns the edited rows back
 * into sorted lines. The list entries shown beside the grid come from parameterEntries,
 * functionEntry and variableEntry, and addParm fills a placeholder in a reference.
 * validateStatement replaces each bind with 1 and asks the corporate server to prepare the result.
 */
#include "designer/bindedit.h"

#include <QSet>
#include <algorithm>

#include "bindtext.h"
#include "data/statements.h"

namespace vlt::admin {
namespace {

bool isNameChar(QChar c) {
  return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
         (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

// The text before the first "=", or the whole line when it has none.
QString nameOf(const QString& line) { return line.section(QLatin1Char('='), 0, 0); }

bool lessIgnoringCase(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// The driver words a server error as `...(Error "1064"; Reason "<server's text>")`; the
// user is shown the server's text.
QString serverReason(const QString& error) {
  static const QLatin1String kReason("; Reason \"");
  const qsizetype at = error.indexOf(kReason);
  // Text not in that shape is shown unchanged. For 'x(Error "1064"; Reason "bad")' the result is
  // 'bad': start falls just after the opening quote, and size - 2 - start drops the closing quote
  // and parenthesis.
  if (at < 0 || !error.endsWith(QLatin1String("\")"))) return error;
  const qsizetype start = at + kReason.size();
  return error.mid(start, error.size() - 2 - start);
}

}  // namespace

QStringList bindNamesInOrder(const QString& text) {
  QStringList out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char(':')) continue;
    qsizetype end = i + 1;
    while (end < text.size() && isNameChar(text[end])) ++end;
    if (end == i + 1) continue;  // "::" or ": " yields nothing here
    out << text.mid(i, end - i);
    // Scanning continues after the name, and a colon right after it starts the next one, so ":a:b"
    // gives ":a" and ":b".
    i = end - 1;
  }
  return out;
}

QStringList findBindNames(const QString& text) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& name : bindNamesInOrder(text)) {
    // Duplicates are judged ignoring case, but the first spelling met is kept: ":Id" followed by
    // ":ID" keeps ":Id".
    if (seen.contains(name.toLower())) continue;
    seen.insert(name.toLower());
    out << name;
  }
  std::stable_sort(out.begin(), out.end(), lessIgnoringCase);
  return out;
}

BindRow bindRowOf(const QString& line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  if (eq < 0) return {line, {}, {}};
  const QString rest = line.mid(eq + 1);
  const qsizetype dot = rest.indexOf(QLatin1Char('.'));
  // Only the first "." after "=" splits the line, so "x=function.GET(:1).a" keeps "GET(:1).a" as
  // the reference.
  if (dot < 0) return {line.left(eq), rest, {}};
  return {line.left(eq), rest.left(dot), rest.mid(dot + 1)};
}

QStringList bindLinesOf(const QList<BindRow>& rows) {
  QStringList out;
  QSet<QString> seen;
  for (const BindRow& r : rows) {
    // Rows without a type are dropped, and so is any later row whose name equals an earlier one
    // ignoring case.
    if (r.type.isEmpty() || seen.contains(r.bind.toLower())) continue;
    seen.insert(r.bind.toLower());
    out << r.bind + QLatin1Char('=') + r.type + QLatin1Char('.') + r.reference;
  }
  std::stable_sort(out.begin(), out.end(), lessIgnoringCase);
  return out;
}

QList<BindRow> openingRows(const QStringList& current, const QStringList& found) {
  // Unchanged means the same count and the same names in the same positions, with letter case
  // counting here.
  bool unchanged = current.size() == found.size();
  for (qsizetype i = 0; unchanged && i < found.size(); ++i)
    unchanged = nameOf(current[i]) == found[i];
  QList<BindRow> rows;
  if (unchanged) {
    for (const QString& line : current) rows << bindRowOf(line);
    return rows;
  }
  for (const QString& name : found) {
    // This lookup is case sensitive, so a current line for ":id" does not carry over to a found
    // ":ID".
    const auto same = std::find_if(current.begin(), current.end(),
                                   [&name](const QString& l) { return nameOf(l) == name; });
    rows << (same == current.end() ? BindRow{name, {}, {}} : bindRowOf(*same));
  }
  return rows;
}

QStringList parameterEntries(const QStringList& parameterRows) {
  QStringList out{QStringLiteral(" 1 (Database)"), QStringLiteral(" 2 (Process)"),
                  QStringLiteral(" 3 (Instance)")};
  // At most 8 parameter rows are listed, numbered from 4. An empty description is skipped but
  // keeps its number, so rows "A", "", "B" give 4 (A) and 6 (B). Numbers below 10 get a leading
  // space so they line up with " 1" to " 3".
  for (int r = 1; r <= 8 && r <= parameterRows.size(); ++r) {
    const QString& d = parameterRows[r - 1];
    if (d.isEmpty()) continue;
    const int n = r + 3;
    out << (n < 10 ? QStringLiteral(" ") : QString()) + QString::number(n) + QStringLiteral(" (") +
               d + QLatin1Char(')');
  }
  return out;
}

QString functionEntry(const QString& sqlId, const QString& sql) {
  QStringList placeholders;
  for (const std::string& p : engine::statementPlaceholders(sql.trimmed().toStdString()))
    placeholders << QString::fromStdString(p);
  return sqlId.trimmed() + QLatin1Char('(') + placeholders.join(QLatin1Char(',')) +
         QLatin1Char(')');
}

QString variableEntry(const QString& node, const QString& description) {
  return node.trimmed() + QLatin1Char('-') + description;
}

QString addParm(const BindRow& row, const QString& value) {
  const QString text = row.bind + QLatin1Char('=') + row.type + QLatin1Char('.') + row.reference;
  // The first ":" is taken as the bind name's own colon, so the search for a placeholder starts
  // after it. The placeholder ends at the next "," or else at the first ")" of the whole text. For
  // example, ":x=function.GETMGR(:1,:2)" with value EMP replaces ":1" and gives "GETMGR(EMP,:2)".
  const qsizetype ownColon = text.indexOf(QLatin1Char(':'));
  const qsizetype start = text.indexOf(QLatin1Char(':'), ownColon + 1);
  if (ownColon < 0 || start < 0) return row.reference;
  qsizetype end = text.indexOf(QLatin1Char(','), start);
  if (end < 0) end = text.indexOf(QLatin1Char(')'));
  // A ")" found before the placeholder (end <= start) leaves the reference unchanged.
  if (end <= start) return row.reference;
  QString reference = row.reference;
  // replace changes every occurrence of that placeholder text in the reference, not only the
  // first.
  return reference.replace(text.mid(start, end - start), value, Qt::CaseSensitive);
}

QStringList functionEntries(TdmAdmin& dm) {
  QStringList out;
  for (const QStringList& r : queryRows(dm, "select SQL_ID, `SQL` from WF_SQL_HDR"))
    out << functionEntry(r.value(0), r.value(1));
  return out;
}

QStringList variableEntries(TdmAdmin& dm, const QString& process) {
  QStringList out;
  for (const QStringList& r :
       queryRows(dm,
                 "select NODE, NODE_DESC from WF_PROCESS_NODE where PROCESS = :1 and "
                 "NODE_TYPE = 'SQL'",
                 {process}))
    out << variableEntry(r.value(0), r.value(1));
  return out;
}

QString validationStatement(const QString& sql) {
  // Longest names first, so that ":1" never eats the front of ":10".
  QStringList names = bindNamesInOrder(sql);
  // Duplicates are removed so each name is substituted only once.
  names.removeDuplicates();
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return a.size() > b.size(); });
  std::string out = sql.toStdString();
  for (const QString& name : names) out = engine::substituteSqlValue(out, name.toStdString(), "1");
  return QString::fromStdString(out);
}

QString validateStatement(TdmAdmin& dm, const QString& sql) {
  // A blank statement never reaches the server.
  if (sql.trimmed().isEmpty()) return QStringLiteral("SQL is empty.");
  // The server checks syntax, tables and columns when it prepares; nothing is run. The
  // statement travels as a bound value, never as part of the text.
  dbx::Query& q = dm.sqlCORP;
  QString result = QStringLiteral("SQL is valid.");
  try {
    q.setSql("set @vlt_validate = :1");
    q.bindString(1, validationStatement(sql).toStdString());
    q.execSql();
    q.setSql("prepare vlt_validate from @vlt_validate");
    q.execSql();
    // Deallocating leaves no named statement on the connection before the next check.
    q.setSql("deallocate prepare vlt_validate");
    q.execSql();
  } catch (const std::exception& e) {
    // Any exception from the three steps, including a failed prepare, becomes the result text.
    result = serverReason(QString::fromStdString(e.what()));
  }
  // Closed in both cases, because sqlCORP is shared.
  q.close();
  return result;
}

}  // namespace vlt::admin

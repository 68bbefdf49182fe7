#include "frame/catalog.h"

#include <QStringList>

namespace vlt::admin {
namespace {

CatalogEntry entryFromText(const QString& text) {
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  if (colon > 0) {
    bool number = false;
    const int kind = text.left(colon).toInt(&number);
    const bool digitsOnly = std::all_of(text.begin(), text.begin() + colon,
                                        [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (number && digitsOnly && kind >= kCategory && kind <= kProcessEntry)
      return {kind, text.mid(colon + 1), {}};
  }
  return {kEditableEntry, text, {}};
}

void format(const QList<CatalogEntry>& entries, int level, QString& out) {
  for (const CatalogEntry& e : entries) {
    out += QString(level, QLatin1Char('\t')) + QString::number(e.kind) + QLatin1Char(':') +
           QString(e.text).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('\n');
    format(e.children, level + 1, out);
  }
}

}  // namespace

QList<CatalogEntry> parseCatalog(const QString& text) {
  QList<CatalogEntry> top;
  // path[i] is the entry at level i that the next deeper line hangs under.
  QList<CatalogEntry*> path;
  for (QString line : text.split(QLatin1Char('\n'))) {
    // Every CR before the LF is line end: one kept would end the entry's text and be
    // lost on the next save, since the writer's line end is read as CR LF.
    while (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    int level = 0;
    while (level < line.size() && line[level] == QLatin1Char('\t')) ++level;
    const QString rest = line.mid(level);
    if (rest.isEmpty()) continue;
    level = std::min({level, static_cast<int>(path.size()), kMaxCatalogDepth - 1});
    QList<CatalogEntry>& siblings = level == 0 ? top : path[level - 1]->children;
    siblings.append(entryFromText(rest));
    path.resize(level);
    path.append(&siblings.last());
  }
  return top;
}

QString formatCatalog(const QList<CatalogEntry>& entries) {
  QString out;
  format(entries, 0, out);
  return out;
}

DropEffect catalogDropEffect(DropHit hit, std::optional<int> targetKind) {
  if (targetKind == kProcessEntry) return DropEffect::None;
  switch (hit) {
    case DropHit::Label:
      return targetKind ? DropEffect::AsChild : DropEffect::None;
    case DropHit::Indent:
      return targetKind ? DropEffect::BeforeTarget : DropEffect::None;
    case DropHit::Empty:
      return DropEffect::AtTopEnd;
    case DropHit::Other:
      return DropEffect::None;
  }
  return DropEffect::None;
}

}  // namespace vlt::admin

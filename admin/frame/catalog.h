// The process catalog's plain parts: the "wf_catalog" file of "My Categories" (one line
// per entry in tree order, one tab per level, "<kind>:<text>"), and the rules for where a
// dragged entry lands. No widgets; any thread.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vlt::admin {

// The kind of a catalog entry is also the index of its picture.
enum CatalogKind { kCategory = 0, kEditableEntry = 1, kProcessEntry = 2 };

struct CatalogEntry {
  int kind = kCategory;
  QString text;
  QList<CatalogEntry> children;
  bool operator==(const CatalogEntry&) const = default;
};

// Deepest nesting read from a file; deeper lines hang at this depth, so that a hostile
// file cannot make the tree (and the recursion that walks it) arbitrarily deep.
inline constexpr int kMaxCatalogDepth = 64;

// Reads the file's text (lines end with LF or CR LF). Each line's text is split at its
// first colon into a kind 0, 1 or 2 and the entry's text. A line without such a kind
// becomes an editable entry (kind 1) holding the whole line. A line indented deeper than
// one level below the line before it hangs under that line; empty lines are skipped.
QList<CatalogEntry> parseCatalog(const QString& text);

// The file's text for `entries`: every line ends with LF.
QString formatCatalog(const QList<CatalogEntry>& entries);

// Where the drop point lies, by the tree's hit test.
enum class DropHit {
  Label,   // on an entry's text or picture
  Indent,  // in the indent area left of an entry
  Empty,   // below the last entry
  Other,   // anywhere else on an entry's row (right of its text)
};

enum class DropEffect {
  None,         // nothing happens
  AsChild,      // becomes the target's last child
  AtTopEnd,     // goes to the end of the top level
  BeforeTarget  // is inserted before the target
};

// Where an entry dropped on "My Categories" goes; `targetKind` is the kind of the entry
// at the drop point (nullopt for empty space). A process entry is never a target.
DropEffect catalogDropEffect(DropHit hit, std::optional<int> targetKind);

}  // namespace vlt::admin

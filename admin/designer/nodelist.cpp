/*
 * Converts between block kinds and node type names, names new blocks, packs and unpacks a node's
 * value text, and derives the list of node-to-node links from a drawing. The value helpers are
 * inverses: parseVal reads back what buildVal writes for Decision and SubProcess nodes, whose
 * lists are kept as ";"-terminated items after the first ":". buildSequence and normalizeBinds
 * work from their arguments and have no shared state.
 */
#include "designer/nodelist.h"

#include <QSet>
#include <algorithm>
#include <array>

namespace vlt::admin {
namespace {

// In BlockKind order.
constexpr std::array<const char*, diagram::kBlockKindCount> kNodeTypes = {
    "Decision", "Email", "File", "Message", "SubProcess", "Script", "SQL", "WebService"};

// Depth limit of the walk from each starting block; blocks first reached deeper are still listed
// as ends.
constexpr int kMaxPasses = 9;
// Far beyond any drawing (the text form holds at most 5000 controls).
constexpr int kMaxNamingSteps = 100000;

bool hasLists(const QString& type) {
  return type == QLatin1String("Decision") || type == QLatin1String("SubProcess");
}

// The text before the first "=", or the whole line when it has none.
QString bindName(const QString& line) { return line.section(QLatin1Char('='), 0, 0); }

}  // namespace

QString nodeTypeOf(diagram::BlockKind kind) {
  return QString::fromLatin1(kNodeTypes[static_cast<size_t>(kind)]);
}

// Linear search over kNodeTypes; an unknown or differently cased name gives nullopt.
std::optional<diagram::BlockKind> blockKindOf(const QString& nodeType) {
  for (size_t i = 0; i < kNodeTypes.size(); ++i)
    if (nodeType == QLatin1String(kNodeTypes[i])) return static_cast<diagram::BlockKind>(i);
  return std::nullopt;
}

TThisNode newNode(const QString& name, diagram::BlockKind kind) {
  TThisNode n;
  n.NODE = name;
  n.NODE_TYPE = nodeTypeOf(kind);
  return n;
}

QString nodeName(const QString& provisional, diagram::BlockKind kind,
                 const QStringList& blockNames) {
  QString classWord = QString::fromLatin1(diagram::blockClassName(kind));
  classWord.remove(0, 1);  // the leading "T"
  QString candidate = provisional;
  // The kind's class word in the provisional name becomes the node type name.
  candidate.replace(classWord, nodeTypeOf(kind), Qt::CaseInsensitive);
  // Taken when the candidate is a substring of any existing name, so "Decision1" is also taken if
  // "Decision12" exists.
  const auto taken = [&blockNames](const QString& c) {
    return std::any_of(blockNames.begin(), blockNames.end(),
                       [&c](const QString& n) { return n.contains(c, Qt::CaseSensitive); });
  };
  for (int k = 1; taken(candidate); ++k) {
    if (k > kMaxNamingSteps) return provisional;
    // Each step replaces every "k" with "k+1": "Decision1" becomes "Decision2", then "Decision3"
    // while still taken.
    candidate.replace(QString::number(k), QString::number(k + 1), Qt::CaseInsensitive);
  }
  return candidate;
}

QString buildVal(const TThisNode& node) {
  if (node.NODE_TYPE == QLatin1String("Decision") ||
      node.NODE_TYPE == QLatin1String("SubProcess")) {
    // valHead "x" with paths ["a","b"] gives "x:a;b;".
    QString val = node.valHead + QLatin1Char(':');
    for (const QString& line :
         node.NODE_TYPE == QLatin1String("Decision") ? node.paths : node.subMap)
      val += line + QLatin1Char(';');
    return val;
  }
  return node.valHead;
}

QStringList terminatedItems(const QString& text) {
  QStringList items = text.split(QLatin1Char(';'));
  // "a;b;" splits into ["a","b",""] and keeps ["a","b"]; an empty text gives no items.
  items.removeLast();  // the rest after the last ";" (empty when the text ends with one)
  return items;
}

void parseVal(TThisNode& node, const QString& val) {
  node.paths.clear();
  node.subMap.clear();
  if (!hasLists(node.NODE_TYPE)) {
    node.valHead = val;
    return;
  }
  const qsizetype colon = val.indexOf(QLatin1Char(':'));
  // With no colon, the whole value is the head and the list stays empty.
  node.valHead = colon < 0 ? val : val.left(colon);
  const QStringList items = colon < 0 ? QStringList() : terminatedItems(val.mid(colon + 1));
  (node.NODE_TYPE == QLatin1String("Decision") ? node.paths : node.subMap) = items;
}

QList<TNodeSequence> buildSequence(const diagram::Diagram& d) {
  QList<TNodeSequence> seq;
  QSet<QString> handled, nodes;
  // A starting block has no line coming in from another block.
  QSet<QString> targets;
  for (const diagram::Line& l : d.lines())
    if (l.source.block != l.target.block) targets.insert(QString::fromStdString(l.target.block));
  // Blocks handled from an earlier start are skipped, so a block reached from two starts is walked
  // once.
  for (const diagram::Block& start : d.blocks()) {
    const QString s = QString::fromStdString(start.name);
    if (targets.contains(s)) continue;
    QStringList visit{s};
    for (int pass = 0; pass < kMaxPasses && !visit.isEmpty(); ++pass) {
      QStringList next;
      for (const QString& b : visit) {
        // A block handled before has all its pairs in the list already; handling it
        // again would only repeat them, and stopping the whole pass there would lose
        // the links of the blocks after it.
        if (handled.contains(b)) continue;
        handled.insert(b);
        nodes.insert(b);
        const std::vector<std::string> children = d.childBlocks(b.toStdString());
        // A block with no children gets one row with an empty next node, marking an end.
        if (children.empty()) seq.append({b, QString()});
        QStringList mine;  // two lines to the same block make one link
        for (const std::string& c : children) {
          const QString child = QString::fromStdString(c);
          if (mine.contains(child)) continue;
          mine << child;
          seq.append({b, child});
          if (!next.contains(child)) next << child;
        }
      }
      visit = next;
    }
  }
  QStringList open;
  // Targets never handled because of the pass limit get their own end rows, once each.
  for (const TNodeSequence& r : seq)
    if (!r.NEXT_NODE.isEmpty() && !nodes.contains(r.NEXT_NODE) && !open.contains(r.NEXT_NODE))
      open << r.NEXT_NODE;
  for (const QString& name : open) seq.append({name, QString()});
  return seq;
}

QStringList normalizeBinds(const QStringList& lines) {
  QStringList out;
  QSet<QString> names;
  for (const QString& line : lines) {
    // Names compare case-insensitively and the first line of a name wins: ["B=1","a=2","b=3"]
    // keeps "B=1" and "a=2".
    const QString key = bindName(line).toLower();
    if (names.contains(key)) continue;
    names.insert(key);
    out << line;
  }
  // Whole lines are then sorted without case, giving ["a=2","B=1"]; stable_sort keeps lines that
  // differ only in case in their input order.
  std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  return out;
}

}  // namespace vlt::admin

// The designer's node list and what is derived from it without any window or database:
// the node record of each block, node types of the block classes, the naming of new
// blocks, the VAL text of a node and the sequence list (links) of a drawing. Plain
// functions on plain records; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "model.h"

namespace vlt::admin {

// One node of a process, one per block of the drawing, in the order the blocks were
// loaded or inserted.
struct TThisNode {
  QString NODE;  // the block's name; empty once the block is deleted
  QString NODE_DESC;
  QString NODE_TYPE;
  QString valHead;     // the type's main value
  QStringList paths;   // Decision: "NODE=value" per linked block
  QStringList subMap;  // SubProcess: "name", "name=parm" or "name=\"text\""
  QString ASYNC_OR_SYNC = QStringLiteral("S");
  QString CREATE_OR_APPEND = QStringLiteral("A");
  QString END_PROCESS = QStringLiteral("N");
  QStringList binds;  // "BIND_ID=BIND_VAL", sorted ignoring case, no two equal ignoring case
  bool operator==(const TThisNode&) const = default;
};

// One link of the drawing as the engine runs it; NEXT_NODE empty for a last node.
struct TNodeSequence {
  QString NODE, NEXT_NODE;
  bool operator==(const TNodeSequence&) const = default;
};

// "Decision", "Email", "File", "Message", "SubProcess", "Script", "SQL", "WebService".
QString nodeTypeOf(diagram::BlockKind kind);
// The block kind of a node type (exact spelling); nullopt for any other text.
std::optional<diagram::BlockKind> blockKindOf(const QString& nodeType);

// A record with the defaults of a newly inserted block.
TThisNode newNode(const QString& name, diagram::BlockKind kind);

// The node identifier for a block that the diagram named `provisional`
// ("FlowDecisionBlock1"): the class word becomes the node type, then the number is
// raised while the candidate occurs inside the name of any of `blockNames`. Falls back
// to `provisional` when no free name turns up within a generous bound.
QString nodeName(const QString& provisional, diagram::BlockKind kind,
                 const QStringList& blockNames);

// The VAL column of a node: the head, and for Decision and SubProcess ":" and each line
// of the paths or map followed by ";".
QString buildVal(const TThisNode& node);
// Fills the head and lists of `node` (whose NODE_TYPE is set) from a stored VAL.
void parseVal(TThisNode& node, const QString& val);

// Splits at ";": every ";"-terminated item in order; a rest after the last ";" is dropped.
QStringList terminatedItems(const QString& text);

// The sequence list of a drawing: from each starting block (no line comes in from
// another block), in block order, up to nine passes; each pass handles the blocks found
// in the previous one, a block once only, appending (block, child) for each child or
// (block, "") for a block without children. Next nodes that were never handled end the
// list as (name, "").
QList<TNodeSequence> buildSequence(const diagram::Diagram& d);

// Sorted ignoring case, without two lines whose names (the text up to "=") are equal
// ignoring case; the first of such lines is kept.
QStringList normalizeBinds(const QStringList& lines);

}  // namespace vlt::admin

// The required-field check of the administrator's forms: a field whose trimmed text is
// empty turns red and takes the focus; a filled one gets its normal colour back. A field
// is a line edit, a plain-text box or a combo box (its current text). GUI thread only.
#pragma once

#include <initializer_list>

class QWidget;

namespace vlt::admin {

// Checks one field; false when it is empty.
bool checkRequired(QWidget* field);

// Checks the fields in order and stops at the first empty one (only it turns red).
bool checkRequired(std::initializer_list<QWidget*> fields);

// Gives a field its normal colour.
void clearRequiredMark(QWidget* field);

}  // namespace vlt::admin

// The required-field check of the administrator's forms: a field whose trimmed text is
// empty turns red and takes the focus; a filled one gets its normal colour back.
// GUI thread only.
#pragma once

#include <initializer_list>

class QLineEdit;

namespace vlt::admin {

// Checks one field; false when it is empty.
bool checkRequired(QLineEdit* field);

// Checks the fields in order and stops at the first empty one (only it turns red).
bool checkRequired(std::initializer_list<QLineEdit*> fields);

// Gives a field its normal colour.
void clearRequiredMark(QLineEdit* field);

}  // namespace vlt::admin

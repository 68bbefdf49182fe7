// dbx::Error: the one error type the dbx components raise. It carries the driver's
// own words when a driver call failed, or the component's own text otherwise.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "sqlintf.h"

namespace dbx {

class Error : public std::exception {
 public:
  explicit Error(std::string message, SQLResult code = DBXERR_DRIVERERROR)
      : message_(std::move(message)), code_(code) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  // The driver's result code (DBXERR_DRIVERERROR for the components' own failures).
  SQLResult code() const noexcept { return code_; }

 private:
  std::string message_;
  SQLResult code_;
};

// Takes the error text off a driver object (ISQLConnection, ISQLCommand, ...); when
// the object has none, a text naming the result code.
template <class I>
std::string takeErrorMessage(I& object, SQLResult code) {
  int16_t length = 0;
  std::string text;
  if (object.getErrorMessageLen(&length) == DBXERR_NONE && length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    if (object.getErrorMessage(buffer.data()) == DBXERR_NONE) {
      text.assign(buffer.data(), static_cast<size_t>(length));
      text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    }
  }
  if (text.empty()) text = "Driver error " + std::to_string(code);
  return text;
}

// Raises Error with the object's text when rc is not DBXERR_NONE.
template <class I>
void check(I& object, SQLResult rc) {
  if (rc != DBXERR_NONE) throw Error(takeErrorMessage(object, rc), rc);
}

}  // namespace dbx

/*
 * Implements the shared error text, a printf-style formatter and the shared failure messages. It
 * also holds object-name quoting and the GetOption writers that copy values into the caller's
 * buffers.
 */
#include "uBase.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kestrix {

namespace {
// The largest value an int16_t can hold.
constexpr size_t kMaxErrorText = 32767;
}

void TErrorText::set(std::string text) {
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  text_ = std::move(text);
}

dbx::SQLResult TErrorText::deliver(char* buffer) {
  if (!buffer) return dbx::DBXERR_INVALIDPARAM;  // the text stays for a call with a buffer
  // Copies size+1 bytes, including the terminator, so the caller's buffer must hold the reported
  // length plus one.
  std::memcpy(buffer, text_.c_str(), text_.size() + 1);
  // The text is delivered once; a second call copies an empty string.
  text_.clear();
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TErrorText::length(int16_t* length) const {
  if (length) *length = int16_t(text_.size());
  return dbx::DBXERR_NONE;
}

std::string formatText(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures and uses a copy, because it consumes the va_list; args stays
  // intact for the real write.
  int size = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  // A negative size (encoding error) gives an empty string.
  std::string out(size > 0 ? size_t(size) : 0, '\0');
  // The size+1 room covers the NUL vsnprintf writes into the string's terminator slot.
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, pattern, args);
  va_end(args);
  return out;
}

dbx::SQLResult invalidOption(TErrorText& error, const char* call, int option) {
  return error.fail(dbx::DBXERR_NOTSUPPORTED,
                    formatText("Invalid option to %s call: \"%d\"", call, option));
}

dbx::SQLResult invalidValueRequest(TErrorText& error, const char* type, int column) {
  return error.fail(dbx::DBXERR_DRIVERERROR,
                    formatText("Invalid value request. (Fields type \"%s\" Column number = \"%d\")",
                               type, column));
}

std::string quotedObjectName(std::string_view name, char quote) {
  if (!quote) return std::string(name);
  std::string out;
  out.reserve(name.size() + 2);
  out += quote;
  out += name;
  out += quote;
  return out;
}

std::string_view unquotedObjectName(std::string_view name, char quote) {
  // Each end is stripped on its own: with quote '`', "`tab" gives "tab".
  if (quote && name.starts_with(quote)) name.remove_prefix(1);
  if (quote && name.ends_with(quote)) name.remove_suffix(1);
  return name;
}

void putString(std::string_view text, void* value, int16_t maxLength, int16_t* length) {
  size_t room = maxLength > 0 ? size_t(maxLength) : 0;
  // Example: maxLength 5 and "abcdef" give "abcd\0" with length 4; a maxLength of 0 or below
  // writes nothing and reports 0.
  size_t n = room == 0 ? 0 : std::min(text.size(), room - 1);
  if (room > 0) {
    std::memcpy(value, text.data(), n);
    static_cast<char*>(value)[n] = '\0';
  }
  if (length) *length = int16_t(n);
}

void putBool(bool flag, void* value, int16_t* length) {
  int16_t v = flag ? -1 : 0;
  std::memcpy(value, &v, sizeof v);
  if (length) *length = sizeof v;
}

void putInt32(int32_t number, void* value, int16_t* length) {
  std::memcpy(value, &number, sizeof number);
  if (length) *length = sizeof number;
}

void putPointer(const void* pointer, void* value, int16_t* length) {
  std::memcpy(value, &pointer, sizeof pointer);
  if (length) *length = sizeof pointer;
}

}  // namespace kestrix

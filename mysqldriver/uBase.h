// Pieces every Kestrix driver object shares: reference counting (the object deletes
// itself on its last Release), the error text that getErrorMessage delivers once, and
// the copying of option values into the framework's buffers. One thread at a time per
// object, as the framework's rules say.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "sqlintf.h"

namespace kestrix {

// Reference counting for one interface. A new object holds one reference, which the
// creator hands out. Derived classes are final and destroyed only through Release.
template <class Interface, dbx::InterfaceId kId>
class TInterfaced : public Interface {
 public:
  dbx::SQLResult QueryInterface(dbx::InterfaceId id, void** object) noexcept override {
    if (!object) return dbx::DBXERR_INVALIDPARAM;
    if (id != kId && id != dbx::InterfaceId::Unknown) {
      *object = nullptr;
      return dbx::DBXERR_NOTSUPPORTED;
    }
    AddRef();
    *object = static_cast<Interface*>(this);
    return dbx::DBXERR_NONE;
  }
  uint32_t AddRef() noexcept override { return ++refs_; }
  uint32_t Release() noexcept override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  TInterfaced() = default;
  virtual ~TInterfaced() = default;
  TInterfaced(const TInterfaced&) = delete;
  TInterfaced& operator=(const TInterfaced&) = delete;

 private:
  std::atomic<uint32_t> refs_{1};
};

// The last error message of an object. Texts are cut at 32767 bytes so that the 16-bit
// length getErrorMessageLen reports always sizes getErrorMessage's copy.
class TErrorText {
 public:
  void set(std::string text);
  void clear() { text_.clear(); }
  const std::string& text() const { return text_; }
  // getErrorMessage: copies the text and its NUL, then clears it; 9 for a nil buffer.
  dbx::SQLResult deliver(char* buffer);
  // getErrorMessageLen.
  dbx::SQLResult length(int16_t* length) const;
  // Sets the text and gives code, for `return error.fail(256, ...)`.
  dbx::SQLResult fail(dbx::SQLResult code, std::string text) {
    set(std::move(text));
    return code;
  }

 private:
  std::string text_;
};

// printf-style formatting of the driver's message patterns ("%s", "%d").
std::string formatText(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// The frames of the SetOption and GetOption calls: the text is cleared, GetOption refuses
// a nil value buffer (9), and running out of memory is 256 with its text, not an
// exception across the interface.
template <class Set>
dbx::SQLResult setOptionFrame(TErrorText& error, Set&& set) noexcept {
  error.clear();
  try {
    return set();
  } catch (...) {
    return error.fail(dbx::DBXERR_DRIVERERROR, "Failed to set the option: out of memory.");
  }
}
template <class Get>
dbx::SQLResult getOptionFrame(TErrorText& error, const void* value, Get&& get) noexcept {
  error.clear();
  if (!value) return dbx::DBXERR_INVALIDPARAM;
  try {
    return get();
  } catch (...) {
    return error.fail(dbx::DBXERR_DRIVERERROR, "Failed to read the option: out of memory.");
  }
}

// Texts several objects share; each sets error's text and gives the code.
// 5: "Invalid option to <call> call: "<option>"", call as "ISQLCommand.SetOption".
dbx::SQLResult invalidOption(TErrorText& error, const char* call, int option);
// 256: "Invalid value request. (Fields type "<type>" Column number = "<column>")".
dbx::SQLResult invalidValueRequest(TErrorText& error, const char* type, int column);

// GetOption writers. value must not be nil (callers check). Strings: at most
// maxLength bytes are written including the NUL; *length (when given) is the number
// of characters copied.
void putString(std::string_view text, void* value, int16_t maxLength, int16_t* length);
void putBool(bool flag, void* value, int16_t* length);  // int16_t -1 / 0
void putInt32(int32_t number, void* value, int16_t* length);
void putPointer(const void* pointer, void* value, int16_t* length);

// A text argument of the interface; "" for nil.
inline std::string_view orEmpty(const char* s) { return s ? std::string_view(s) : ""; }

// The string a SetOption value carries ("" for nil).
inline std::string_view optionString(intptr_t value) {
  return orEmpty(reinterpret_cast<const char*>(value));
}

// Object names as the quoted-object-name options carry them: quote (when not 0) at
// both ends. unquotedObjectName drops a quote at either end that is there.
std::string quotedObjectName(std::string_view name, char quote);
std::string_view unquotedObjectName(std::string_view name, char quote);

}  // namespace kestrix

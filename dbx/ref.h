// Ref<T>: owns one reference of a driver interface object (ISQLDriver, ...) and
// releases it on destruction. Single-threaded, like the objects it holds.
#pragma once

#include <utility>

namespace dbx {

template <class T>
class Ref {
 public:
  Ref() = default;
  // Adopts the reference the caller holds on p (no AddRef).
  explicit Ref(T* p) noexcept : p_(p) {}
  Ref(const Ref& other) noexcept : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { reset(); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Releases what is held and offers the slot to an out parameter (T**).
  T** out() noexcept {
    reset();
    return &p_;
  }
  // Releases the held reference, if any.
  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

 private:
  T* p_ = nullptr;
};

}  // namespace dbx

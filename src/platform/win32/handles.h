// RAII owners of Win32 handles: each handle kind has one owner with the right invalid value, so
// nothing in the Windows layer closes a handle by hand.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

namespace Platform::Win32 {

struct Null_is_invalid {
  static HANDLE invalid() { return nullptr; }
};
struct Minus_one_is_invalid {
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
};

template <typename Traits>
class Unique_handle {
 public:
  Unique_handle() = default;
  explicit Unique_handle(HANDLE handle) : handle_(handle) {}
  Unique_handle(const Unique_handle&) = delete;
  Unique_handle& operator=(const Unique_handle&) = delete;
  Unique_handle(Unique_handle&& other) noexcept : handle_(std::exchange(other.handle_, Traits::invalid())) {}
  Unique_handle& operator=(Unique_handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, Traits::invalid());
    }
    return *this;
  }
  ~Unique_handle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::invalid(); }
  void reset() {
    if (handle_ != Traits::invalid()) CloseHandle(std::exchange(handle_, Traits::invalid()));
  }

 private:
  HANDLE handle_ = Traits::invalid();
};

// Process, thread and most kernel objects: null when invalid.
using Unique_kernel_handle = Unique_handle<Null_is_invalid>;
// Files from CreateFile: INVALID_HANDLE_VALUE when invalid.
using Unique_file_handle = Unique_handle<Minus_one_is_invalid>;

class Unique_library {
 public:
  explicit Unique_library(HMODULE module) : module_(module) {}
  Unique_library(const Unique_library&) = delete;
  Unique_library& operator=(const Unique_library&) = delete;
  ~Unique_library() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  explicit operator bool() const { return module_ != nullptr; }

 private:
  HMODULE module_;
};

// The core's UTF-16 text as the W functions take it.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const wchar_t* wide(const std::u16string& text) { return wide(text.c_str()); }
inline wchar_t* wide(std::u16string& text) { return wide(text.data()); }

}  // namespace Platform::Win32

// RAII owners of Win32 handles: each handle kind has one owner with the right invalid value, so
// nothing in the Windows layer closes a handle by hand.
#pragma once

#include <windows.h>

#include <utility>

namespace Platform::Win32 {

template <HANDLE Invalid>
class Unique_handle {
 public:
  Unique_handle() = default;
  explicit Unique_handle(HANDLE handle) : handle_(handle) {}
  Unique_handle(const Unique_handle&) = delete;
  Unique_handle& operator=(const Unique_handle&) = delete;
  Unique_handle(Unique_handle&& other) noexcept : handle_(std::exchange(other.handle_, Invalid)) {}
  Unique_handle& operator=(Unique_handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, Invalid);
    }
    return *this;
  }
  ~Unique_handle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != Invalid; }
  void reset() {
    if (handle_ != Invalid) CloseHandle(std::exchange(handle_, Invalid));
  }

 private:
  HANDLE handle_ = Invalid;
};

// Process, thread and most kernel objects: null when invalid.
using Unique_kernel_handle = Unique_handle<nullptr>;
// Files from CreateFile: INVALID_HANDLE_VALUE when invalid.
using Unique_file_handle = Unique_handle<INVALID_HANDLE_VALUE>;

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

inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
static_assert(sizeof(wchar_t) == sizeof(char16_t));

}  // namespace Platform::Win32

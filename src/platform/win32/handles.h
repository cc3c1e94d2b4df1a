// RAII owners of Win32 handles: each handle kind has one owner with the right invalid value and the
// right release function, so nothing in the Windows layer closes a handle by hand. The owners are
// non-copyable and movable.
#pragma once

#include <windows.h>
// windows.h first
#include <wininet.h>

#include <string>
#include <utility>

namespace Platform::Win32 {

// Process, thread and most kernel objects: null when invalid.
struct Kernel_handle_traits {
  using Handle = HANDLE;
  static Handle invalid() { return nullptr; }
  static void release(Handle handle) { CloseHandle(handle); }
};
// Files from CreateFile: INVALID_HANDLE_VALUE when invalid.
struct File_handle_traits {
  using Handle = HANDLE;
  static Handle invalid() { return INVALID_HANDLE_VALUE; }
  static void release(Handle handle) { CloseHandle(handle); }
};
// WinINet sessions and requests.
struct Internet_handle_traits {
  using Handle = HINTERNET;
  static Handle invalid() { return nullptr; }
  static void release(Handle handle) { InternetCloseHandle(handle); }
};
// Modules from LoadLibraryExW.
struct Library_traits {
  using Handle = HMODULE;
  static Handle invalid() { return nullptr; }
  static void release(Handle handle) { FreeLibrary(handle); }
};

// Windows this program creates (never one it only found).
struct Window_traits {
  using Handle = HWND;
  static Handle invalid() { return nullptr; }
  static void release(Handle handle) { DestroyWindow(handle); }
};

// Icons this program loads as its own copies (not shared images).
struct Icon_traits {
  using Handle = HICON;
  static Handle invalid() { return nullptr; }
  static void release(Handle handle) { DestroyIcon(handle); }
};

template <typename Traits>
class Unique_handle {
 public:
  using Handle = typename Traits::Handle;

  Unique_handle() = default;
  explicit Unique_handle(Handle handle) : handle_(handle) {}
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

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::invalid(); }
  void reset() {
    if (handle_ != Traits::invalid()) Traits::release(std::exchange(handle_, Traits::invalid()));
  }

 private:
  Handle handle_ = Traits::invalid();
};

using Unique_kernel_handle = Unique_handle<Kernel_handle_traits>;
using Unique_file_handle = Unique_handle<File_handle_traits>;
using Unique_internet_handle = Unique_handle<Internet_handle_traits>;
using Unique_library = Unique_handle<Library_traits>;
using Unique_window = Unique_handle<Window_traits>;
using Unique_icon = Unique_handle<Icon_traits>;

// The core's UTF-16 text as the W functions take it.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const wchar_t* wide(const std::u16string& text) { return wide(text.c_str()); }
inline wchar_t* wide(std::u16string& text) { return wide(text.data()); }

}  // namespace Platform::Win32

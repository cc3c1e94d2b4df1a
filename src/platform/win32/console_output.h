// Text a console program writes to its standard output or standard error. A console gets UTF-16
// through WriteConsoleW, so names in any script show as they are: the C runtime's narrow output
// would show them in the console's OEM code page, and its wide output stops at the first character
// outside the locale's code page. A file or a pipe gets bytes through the C stream (text mode, so
// "\n" ends a line with CR LF), in the encoding its readers expect: UTF-8 from the link maker, the
// ANSI code page from the crash report mailer. Header-only, so that the mailer, which shares no
// library with the URL handler, writes by the same rule.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/win32/code_pages.h"

namespace Platform::Win32 {

enum class Standard_stream { output, error };

// The code page of text that goes to a file or a pipe.
enum class Redirected_encoding : UINT { utf8 = CP_UTF8, ansi_code_page = CP_ACP };

namespace Console_output_detail {

// A standard stream as Windows and the C runtime each know it.
struct Stream_ends {
  HANDLE handle;
  FILE* c_stream;
};

inline Stream_ends ends_of(Standard_stream stream) {
  if (stream == Standard_stream::error) return {GetStdHandle(STD_ERROR_HANDLE), stderr};
  return {GetStdHandle(STD_OUTPUT_HANDLE), stdout};
}

// Only a console answers GetConsoleMode; a file, a pipe or a missing handle (a program started
// without any) does not.
inline bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// What the C stream still holds goes first, so that lines keep their order.
inline void write_console(const Stream_ends& ends, std::u16string_view text) {
  std::fflush(ends.c_stream);
  DWORD written = 0;
  WriteConsoleW(ends.handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Flushed at once: a program reading the pipe sees each line as it is written.
inline void write_bytes(const Stream_ends& ends, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), ends.c_stream);
  std::fflush(ends.c_stream);
}

}  // namespace Console_output_detail

// Writes UTF-16 text: to a console as it is, to a file or a pipe in the given encoding.
inline void write_to_standard_stream(Standard_stream stream, std::u16string_view text, Redirected_encoding redirected) {
  using namespace Console_output_detail;
  Stream_ends ends = ends_of(stream);
  if (is_console(ends.handle)) return write_console(ends, text);
  write_bytes(ends, utf16_to_code_page(static_cast<UINT>(redirected), text));
}

// Writes UTF-8 text: to a console as UTF-16, to a file or a pipe byte for byte.
inline void write_to_standard_stream(Standard_stream stream, std::string_view utf8) {
  using namespace Console_output_detail;
  Stream_ends ends = ends_of(stream);
  if (is_console(ends.handle)) return write_console(ends, code_page_to_utf16(CP_UTF8, utf8));
  write_bytes(ends, utf8);
}

}  // namespace Platform::Win32

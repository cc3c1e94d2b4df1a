// Text between UTF-16 and a Windows code page (UTF-8, the ANSI code page): the one place where the
// Windows layer converts. A byte sequence that is not valid in the code page becomes U+FFFD, and a
// character the code page cannot hold becomes its default character. Header-only, so that the crash
// report mailer, which shares no library with the URL handler, converts by the same rule.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace Platform::Win32 {

inline std::u16string code_page_to_utf16(UINT code_page, std::string_view bytes) {
  if (bytes.empty()) return {};
  int length = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (length <= 0) return {};
  std::u16string text(static_cast<size_t>(length), u'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()),
                      reinterpret_cast<wchar_t*>(text.data()), length);
  return text;
}

inline std::string utf16_to_code_page(UINT code_page, std::u16string_view text) {
  if (text.empty()) return {};
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  int length = WideCharToMultiByte(code_page, 0, units, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(code_page, 0, units, static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
  return bytes;
}

}  // namespace Platform::Win32

// Simple MAPI as the mail provider: "mapi32.dll" from the system directory, initialised for one
// send with the mail program's compose dialog.
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

#include "mishapmail/mail_provider.h"
#include "mishapmail/win32/simple_mapi.h"
#include "platform/win32/handles.h"

namespace Mishapmail {

namespace {

using Platform::Win32::wide;

class Simple_mapi_provider final : public Mail_provider_if {
 public:
  Simple_mapi_provider(Platform::Win32::Unique_library library, Simple_mapi::Send_mail_w_fn send_mail,
                       Simple_mapi::Uninitialize_fn uninitialize)
      : library_(std::move(library)), send_mail_(send_mail), uninitialize_(uninitialize) {}
  Simple_mapi_provider(const Simple_mapi_provider&) = delete;
  Simple_mapi_provider& operator=(const Simple_mapi_provider&) = delete;
  // MAPI is uninitialised before its library is freed (members end after the destructor's body).
  ~Simple_mapi_provider() override { uninitialize_(); }

  unsigned long send(const Crash_mail& mail) override {
    std::u16string subject = mail.subject;
    std::u16string message = mail.message;
    std::u16string address = u"SMTP:" + mail.email;
    std::u16string path = mail.attachment_path;

    Simple_mapi::MapiRecipDescW recipient{};
    recipient.ulRecipClass = Simple_mapi::mapi_to;
    recipient.lpszAddress = wide(address);

    Simple_mapi::MapiFileDescW attachment{};
    attachment.nPosition = static_cast<ULONG>(-1);  // not placed inside the text
    attachment.lpszPathName = wide(path);

    Simple_mapi::MapiMessageW mapi_message{};
    mapi_message.lpszSubject = wide(subject);
    mapi_message.lpszNoteText = wide(message);
    mapi_message.nRecipCount = 1;
    mapi_message.lpRecips = &recipient;
    mapi_message.nFileCount = 1;
    mapi_message.lpFiles = &attachment;

    ULONG_PTR parent = reinterpret_cast<ULONG_PTR>(GetDesktopWindow());
    return send_mail_(0, parent, &mapi_message, Simple_mapi::mapi_dialog, 0);
  }

 private:
  Platform::Win32::Unique_library library_;
  Simple_mapi::Send_mail_w_fn send_mail_;
  Simple_mapi::Uninitialize_fn uninitialize_;
};

template <typename Function>
Function entry_point(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

std::unique_ptr<Mail_provider_if> open_mail_provider() {
  // Only the system directory: a "mapi32.dll" in the current directory or beside the program must
  // never be loaded. The provider keeps the library until it is destroyed.
  Platform::Win32::Unique_library library(LoadLibraryExW(L"mapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!library) return nullptr;
  auto send_mail = entry_point<Simple_mapi::Send_mail_w_fn>(library.get(), "MAPISendMailW");
  auto initialize = entry_point<Simple_mapi::Initialize_fn>(library.get(), "MAPIInitialize");
  auto uninitialize = entry_point<Simple_mapi::Uninitialize_fn>(library.get(), "MAPIUninitialize");
  if (!send_mail || !initialize || !uninitialize) return nullptr;
  if (FAILED(initialize(nullptr))) return nullptr;
  return std::make_unique<Simple_mapi_provider>(std::move(library), send_mail, uninitialize);
}

std::u16string absolute_path(std::u16string_view path) {
  std::u16string given(path);
  const wchar_t* relative = wide(given);
  DWORD needed = GetFullPathNameW(relative, 0, nullptr, nullptr);
  if (needed == 0) return given;
  std::u16string absolute(needed, u'\0');
  DWORD written = GetFullPathNameW(relative, needed, wide(absolute), nullptr);
  if (written == 0 || written >= needed) return given;
  absolute.resize(written);
  return absolute;
}

void write_wide(std::u16string_view text) { std::fputws(wide(std::u16string(text)), stdout); }

}  // namespace Mishapmail

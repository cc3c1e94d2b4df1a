// Simple MAPI as the mail provider: "mapi32.dll" from the system directory, sending with the mail
// program's compose dialog. Windows 8 and later always have Microsoft's stub of that library, which
// exports every entry point whether or not a Simple MAPI client is installed; only the registered
// default mail program (the default value of Software\Clients\Mail, the user's before the
// machine's) tells that one is there, so without it nothing is offered. Older mail programs export
// only the narrow MAPISendMail: the wide entry is used whenever it is there, the narrow one
// otherwise. Simple MAPI needs no MAPIInitialize (that belongs to Extended MAPI), so none is called.
#include <windows.h>

#include <string>
#include <utility>

#include "mishapmail/mail_provider.h"
#include "mishapmail/win32/simple_mapi.h"
#include "platform/win32/code_pages.h"
#include "platform/win32/console_output.h"
#include "platform/win32/handles.h"
#include "platform/win32/system_library.h"

namespace Mishapmail {

namespace {

using Platform::Win32::wide;

std::string ansi(const std::u16string& text) { return Platform::Win32::utf16_to_code_page(CP_ACP, text); }

// The entry points a provider offers; a send needs one of the two send functions.
struct Entry_points {
  Simple_mapi::Send_mail_w_fn send_mail_w = nullptr;
  Simple_mapi::Send_mail_a_fn send_mail_a = nullptr;
};

// Whether the key's default value names a mail program. RRF_RT_REG_SZ takes an expandable string
// too (expanded); asking for REG_EXPAND_SZ itself would need RRF_NOEXPAND.
bool names_a_mail_program(HKEY root) {
  DWORD size = 0;
  LSTATUS status = RegGetValueW(root, L"Software\\Clients\\Mail", nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size);
  return status == ERROR_SUCCESS && size > sizeof(wchar_t);  // more than the terminating null
}

bool mail_program_registered() {
  return names_a_mail_program(HKEY_CURRENT_USER) || names_a_mail_program(HKEY_LOCAL_MACHINE);
}

// The texts of one mail in the form the chosen entry point takes; they outlive the send.
template <typename Text>
struct Mail_texts {
  Text subject, message, address, path;
};

template <typename Message, typename Recipient, typename File, typename Text>
unsigned long send_with(auto send_mail, Mail_texts<Text>& texts) {
  Recipient recipient{};
  recipient.ulRecipClass = Simple_mapi::mapi_to;
  recipient.lpszAddress = texts.address.data();

  File attachment{};
  attachment.nPosition = static_cast<ULONG>(-1);  // not placed inside the text
  attachment.lpszPathName = texts.path.data();

  Message mapi_message{};
  mapi_message.lpszSubject = texts.subject.data();
  mapi_message.lpszNoteText = texts.message.data();
  mapi_message.nRecipCount = 1;
  mapi_message.lpRecips = &recipient;
  mapi_message.nFileCount = 1;
  mapi_message.lpFiles = &attachment;

  // No parent window (0): the dialog belongs to the mail program. MAPI_LOGON_UI lets a mail program
  // whose profile must be chosen or unlocked ask the user instead of failing.
  return send_mail(0, 0, &mapi_message, Simple_mapi::mapi_dialog | Simple_mapi::mapi_logon_ui, 0);
}

class Simple_mapi_provider final : public Mail_provider_if {
 public:
  Simple_mapi_provider(Platform::Win32::Unique_library library, Entry_points entries)
      : library_(std::move(library)), entries_(entries) {}

  unsigned long send(const Crash_mail& mail) override {
    std::u16string address = u"SMTP:" + mail.email;
    if (entries_.send_mail_w) {
      Mail_texts<std::wstring> texts{to_wstring(mail.subject), to_wstring(mail.message), to_wstring(address),
                                     to_wstring(mail.attachment_path)};
      return send_with<Simple_mapi::MapiMessageW, Simple_mapi::MapiRecipDescW, Simple_mapi::MapiFileDescW>(
          entries_.send_mail_w, texts);
    }
    Mail_texts<std::string> texts{ansi(mail.subject), ansi(mail.message), ansi(address), ansi(mail.attachment_path)};
    return send_with<::MapiMessage, ::MapiRecipDesc, ::MapiFileDesc>(entries_.send_mail_a, texts);
  }

 private:
  static std::wstring to_wstring(const std::u16string& text) { return std::wstring(wide(text), text.size()); }

  Platform::Win32::Unique_library library_;
  Entry_points entries_;
};

template <typename Function>
Function entry_point(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

std::unique_ptr<Mail_provider_if> open_mail_provider() {
  if (!mail_program_registered()) return nullptr;
  // Only the system directory: a "mapi32.dll" in the current directory or beside the program must
  // never be loaded. The provider keeps the library until it is destroyed.
  Platform::Win32::Unique_library library = Platform::Win32::load_system_library(L"mapi32.dll");
  if (!library) return nullptr;
  Entry_points entries{
      .send_mail_w = entry_point<Simple_mapi::Send_mail_w_fn>(library.get(), "MAPISendMailW"),
      .send_mail_a = entry_point<Simple_mapi::Send_mail_a_fn>(library.get(), "MAPISendMail"),
  };
  if (!entries.send_mail_w && !entries.send_mail_a) return nullptr;
  return std::make_unique<Simple_mapi_provider>(std::move(library), entries);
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

// A file or a pipe gets the ANSI code page, as programs reading the mailer's line expect.
void write_wide(std::u16string_view text) {
  using namespace Platform::Win32;
  write_to_standard_stream(Standard_stream::output, text, Redirected_encoding::ansi_code_page);
}

}  // namespace Mishapmail

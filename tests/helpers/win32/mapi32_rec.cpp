// A recording Simple MAPI provider for the mailer's end-to-end tests, installed as "mapi32.dll".
// Every call is appended as UTF-8 lines to the file named by WQ_MAPI_RECORD: where the library was
// loaded from, each argument, and every field of the message with null told apart from an empty
// text. WQ_MAPI_RESULT chooses what MAPISendMailW returns, WQ_MAPI_INIT_RESULT what MAPIInitialize
// returns (both decimal; 0 when unset). Built three times, as the mail programs found on machines:
// every entry point (the default), WQ_MAPI_SIMPLE_ONLY without MAPIInitialize and MAPIUninitialize
// (Simple MAPI alone), WQ_MAPI_ANSI_ONLY with the narrow MAPISendMail alone (older providers).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mishapmail/win32/simple_mapi.h"

namespace {

HMODULE this_module;

std::string utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::string utf8(const char* ansi) {
  int size = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  std::wstring text(size > 0 ? size : 1, L'\0');
  if (size > 0) MultiByteToWideChar(CP_ACP, 0, ansi, -1, text.data(), size);
  return utf8(text.c_str());
}

[[maybe_unused]] std::string text(const wchar_t* value) { return value ? "\"" + utf8(value) + "\"" : "null"; }
[[maybe_unused]] std::string text(const char* value) { return value ? "\"" + utf8(value) + "\"" : "null"; }
std::string pointer(const void* value) { return value ? "set" : "null"; }
std::string number(unsigned long value) { return std::to_string(value); }

long environment_number(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? std::wcstol(value, nullptr, 10) : 0;
}

void record(const std::string& lines) {
  const wchar_t* path = _wgetenv(L"WQ_MAPI_RECORD");
  if (!path) return;
  FILE* file = _wfopen(path, L"ab");
  if (!file) return;
  std::fwrite(lines.data(), 1, lines.size(), file);
  std::fclose(file);
}

template <typename Message>
std::string message_lines(const Message* m) {
  if (!m) return "message=null\n";
  std::string lines =
      "message.reserved=" + number(m->ulReserved) + "\nmessage.subject=" + text(m->lpszSubject) +
      "\nmessage.note_text=" + text(m->lpszNoteText) + "\nmessage.message_type=" + text(m->lpszMessageType) +
      "\nmessage.date_received=" + text(m->lpszDateReceived) +
      "\nmessage.conversation_id=" + text(m->lpszConversationID) + "\nmessage.flags=" + number(m->flFlags) +
      "\nmessage.originator=" + pointer(m->lpOriginator) + "\nmessage.recip_count=" + number(m->nRecipCount) + "\n";
  for (ULONG i = 0; m->lpRecips && i < m->nRecipCount; ++i) {
    const auto& r = m->lpRecips[i];
    lines += "recip.reserved=" + number(r.ulReserved) + "\nrecip.class=" + number(r.ulRecipClass) +
             "\nrecip.name=" + text(r.lpszName) + "\nrecip.address=" + text(r.lpszAddress) +
             "\nrecip.eid_size=" + number(r.ulEIDSize) + "\nrecip.entry_id=" + pointer(r.lpEntryID) + "\n";
  }
  lines += "message.file_count=" + number(m->nFileCount) + "\n";
  for (ULONG i = 0; m->lpFiles && i < m->nFileCount; ++i) {
    const auto& f = m->lpFiles[i];
    lines += "file.reserved=" + number(f.ulReserved) + "\nfile.flags=" + number(f.flFlags) +
             "\nfile.position=" + std::to_string(static_cast<long>(f.nPosition)) +
             "\nfile.path_name=" + text(f.lpszPathName) + "\nfile.file_name=" + text(f.lpszFileName) +
             "\nfile.file_type=" + pointer(f.lpFileType) + "\n";
  }
  return lines;
}

// Where the library was loaded from, once per process: before the first call recorded.
std::string loaded_from() {
  static bool told = false;
  if (told) return {};
  told = true;
  wchar_t module_path[MAX_PATH] = L"";
  GetModuleFileNameW(this_module, module_path, MAX_PATH);
  return "loaded_from=" + utf8(module_path) + "\n";
}

template <typename Message>
ULONG send_mail(const char* name, ULONG_PTR session, ULONG_PTR ui_param, Message* message, ULONG flags,
                ULONG reserved) {
  bool desktop = ui_param == reinterpret_cast<ULONG_PTR>(GetDesktopWindow());
  std::string parent = ui_param == 0 ? "0" : desktop ? "desktop" : "other";
  record(loaded_from() + name + " session=" + number(session) + " parent=" + parent +
         " flags=" + number(flags) + " reserved=" + number(reserved) + "\n" + message_lines(message));
  return static_cast<ULONG>(environment_number(L"WQ_MAPI_RESULT"));
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) this_module = instance;
  return TRUE;
}

#if !defined(WQ_MAPI_SIMPLE_ONLY) && !defined(WQ_MAPI_ANSI_ONLY)
__declspec(dllexport) HRESULT WINAPI MAPIInitialize(LPVOID init) {
  record(loaded_from() + "MAPIInitialize init=" + pointer(init) + "\n");
  return static_cast<HRESULT>(environment_number(L"WQ_MAPI_INIT_RESULT"));
}

__declspec(dllexport) void WINAPI MAPIUninitialize() { record("MAPIUninitialize\n"); }
#endif

#if !defined(WQ_MAPI_ANSI_ONLY)
__declspec(dllexport) ULONG WINAPI MAPISendMailW(ULONG_PTR session, ULONG_PTR ui_param,
                                                 Simple_mapi::MapiMessageW* message, ULONG flags, ULONG reserved) {
  return send_mail("MAPISendMailW", session, ui_param, message, flags, reserved);
}
#endif

__declspec(dllexport) ULONG WINAPI
    MAPISendMail(ULONG_PTR session, ULONG_PTR ui_param, ::MapiMessage* message, ULONG flags, ULONG reserved) {
  return send_mail("MAPISendMail", session, ui_param, message, flags, reserved);
}

}  // extern "C"

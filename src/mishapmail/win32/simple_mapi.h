// The wide Simple MAPI structures and entry points, declared from their documented layout because
// the mingw-w64 headers carry only the narrow ones, and the narrow entry point of older providers.
// Shared by the mailer and its test provider.
#pragma once

#include <windows.h>
// windows.h first: mapi.h relies on its types.
#include <mapi.h>

#include <cstddef>

namespace Simple_mapi {

inline constexpr ULONG mapi_to = MAPI_TO;
inline constexpr ULONG mapi_dialog = MAPI_DIALOG;
inline constexpr ULONG mapi_logon_ui = MAPI_LOGON_UI;

struct MapiRecipDescW {
  ULONG ulReserved;
  ULONG ulRecipClass;
  PWSTR lpszName;
  PWSTR lpszAddress;
  ULONG ulEIDSize;
  LPVOID lpEntryID;
};

struct MapiFileDescW {
  ULONG ulReserved;
  ULONG flFlags;
  ULONG nPosition;
  PWSTR lpszPathName;
  PWSTR lpszFileName;
  LPVOID lpFileType;
};

struct MapiMessageW {
  ULONG ulReserved;
  PWSTR lpszSubject;
  PWSTR lpszNoteText;
  PWSTR lpszMessageType;
  PWSTR lpszDateReceived;
  PWSTR lpszConversationID;
  ULONG flFlags;
  MapiRecipDescW* lpOriginator;
  ULONG nRecipCount;
  MapiRecipDescW* lpRecips;
  ULONG nFileCount;
  MapiFileDescW* lpFiles;
};

// The wide structures differ from the narrow ones only in the type of their texts.
#define WQ_SAME_LAYOUT(wide, narrow, field) \
  static_assert(offsetof(wide, field) == offsetof(narrow, field), #wide "::" #field)
static_assert(sizeof(MapiRecipDescW) == sizeof(::MapiRecipDesc));
WQ_SAME_LAYOUT(MapiRecipDescW, ::MapiRecipDesc, lpszAddress);
WQ_SAME_LAYOUT(MapiRecipDescW, ::MapiRecipDesc, lpEntryID);
static_assert(sizeof(MapiFileDescW) == sizeof(::MapiFileDesc));
WQ_SAME_LAYOUT(MapiFileDescW, ::MapiFileDesc, lpszPathName);
WQ_SAME_LAYOUT(MapiFileDescW, ::MapiFileDesc, lpFileType);
static_assert(sizeof(MapiMessageW) == sizeof(::MapiMessage));
WQ_SAME_LAYOUT(MapiMessageW, ::MapiMessage, flFlags);
WQ_SAME_LAYOUT(MapiMessageW, ::MapiMessage, nRecipCount);
WQ_SAME_LAYOUT(MapiMessageW, ::MapiMessage, lpFiles);
#undef WQ_SAME_LAYOUT

using Send_mail_w_fn = ULONG(WINAPI*)(ULONG_PTR session, ULONG_PTR ui_param, MapiMessageW* message, ULONG flags,
                                      ULONG reserved);
// The narrow entry point of older providers: texts in the ANSI code page.
using Send_mail_a_fn = ULONG(WINAPI*)(ULONG_PTR session, ULONG_PTR ui_param, ::MapiMessage* message, ULONG flags,
                                      ULONG reserved);

}  // namespace Simple_mapi

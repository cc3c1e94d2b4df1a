// The modal friendly-name dialog. It can only be left with OK, and OK is enabled only while the
// edit field holds text: Escape and the close box are ignored, so a team account always gets a
// name the user chose.
#include "settings/win32/friendly_name_dialog.h"

#include <string>

#include "platform/win32/handles.h"
#include "settings/dialog_centring.h"
#include "settings/friendly_name.h"
#include "text_provider/text_provider.h"

namespace Settings {

namespace {

constexpr int dialog_resource = 129;
constexpr int name_field = 1001;
constexpr int label = 1002;

using Platform::Win32::wide;

// Null until init_dialog has stored the pointer, so callers must check it.
std::u16string* name_of(HWND dialog) {
  return reinterpret_cast<std::u16string*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

void read_name_field(HWND dialog, std::u16string& name) {
  HWND field = GetDlgItem(dialog, name_field);
  name.clear();
  if (!IsWindow(field)) return;
  // The reported length leaves out the terminating zero, which GetWindowTextW also writes. For
  // "Ann" the length is 3, the buffer 4 and copied 3, so the last resize drops the zero again.
  int buffer_size = GetWindowTextLengthW(field) + 1;
  if (buffer_size <= 1) return;
  name.resize(static_cast<size_t>(buffer_size));
  int copied = GetWindowTextW(field, wide(name), buffer_size);
  name.resize(static_cast<size_t>(copied > 0 ? copied : 0));
}

Screen_rect screen_rect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

void centre(HWND dialog) {
  RECT own{};
  GetWindowRect(dialog, &own);
  RECT reference{};
  HWND parent = GetParent(dialog);
  if (parent) {
    GetWindowRect(parent, &reference);
  } else {
    // Without a parent, as when ask_friendly_name opens the dialog, the monitor nearest the
    // desktop origin is the reference. GetMonitorInfoW needs cbSize filled in beforehand.
    RECT origin{0, 0, 0, 0};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromRect(&origin, MONITOR_DEFAULTTONEAREST), &monitor);
    reference = monitor.rcMonitor;
  }
  Screen_point point = centred_dialog_position(screen_rect(own), screen_rect(reference), parent != nullptr);
  SetWindowPos(dialog, nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR init_dialog(HWND dialog, LPARAM parameter) {
  // With no string to fill, nothing is stored, and command then ignores every control.
  if (parameter == 0) return TRUE;
  SetWindowTextW(dialog, wide(Text_provider::text_provider.get_string(u"Add friendly username")));
  SetDlgItemTextW(dialog, label,
                  wide(Text_provider::text_provider.get_string(u"Please choose a username (anything's fine):")));
  SetDlgItemTextW(dialog, IDOK, wide(Text_provider::text_provider.get_string(u"&OK")));
  SetWindowLongPtrW(dialog, GWLP_USERDATA, parameter);
  // The edit field is not filled with the caller's default, so OK starts disabled until an
  // EN_CHANGE reports text.
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  centre(dialog);
  return TRUE;
}

INT_PTR command(HWND dialog, WPARAM wparam) {
  std::u16string* name = name_of(dialog);
  if (!name) return FALSE;
  int control = LOWORD(wparam);
  // The field is read once more so that the answer is what it holds now; the result 1 is what
  // ask_friendly_name takes as success.
  if (control == IDOK) {
    read_name_field(dialog, *name);
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (control == name_field && HIWORD(wparam) == EN_CHANGE) {
    // The caller's string follows each edit, so its default is gone after the first change, and
    // emptying the field disables OK again.
    read_name_field(dialog, *name);
    EnableWindow(GetDlgItem(dialog, IDOK), name->empty() ? FALSE : TRUE);
    return TRUE;
  }
  // Escape and the close box arrive as IDCANCEL, which matches neither branch; without EndDialog
  // the dialog stays open.
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK friendly_name_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return init_dialog(dialog, lparam);
    case WM_COMMAND:
      return command(dialog, wparam);
    default:
      return FALSE;
  }
}

bool ask_friendly_name(std::u16string& name) {
  // The call is modal, so the pointer to name stays valid for as long as the dialog uses it. A
  // dialog that cannot be created gives -1, hence the test for a positive result.
  INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog_resource), nullptr,
                                   friendly_name_dialog_proc, reinterpret_cast<LPARAM>(&name));
  return result > 0;
}

}  // namespace Settings

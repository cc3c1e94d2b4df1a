// Windows form of the question: the modal dialog 130, topmost and brought to the foreground, with
// the warning icon, the text in a read-only field that scrolls when it is long, and two buttons.
// The keep button is the default and has the focus, so Enter, Escape and the close box (both
// arrive as IDCANCEL) all keep what the user has; only a click on the go-ahead button, or Space
// or Enter once the user moved the focus to it, goes ahead.
#include <windows.h>

#include <string>

#include "platform/win32/handles.h"
#include "question/question.h"
#include "trace/trace.h"

namespace Question {

namespace {

constexpr int dialog_resource = 130;
constexpr int icon_control = 1101;
constexpr int text_control = 1102;
constexpr int go_ahead_button = 1103;
constexpr int keep_button = IDCANCEL;

using Platform::Win32::wide;

// The edit control breaks lines only at CR LF.
std::u16string with_crlf(const std::u16string& text) {
  std::u16string result;
  result.reserve(text.size() + text.size() / 16);
  for (char16_t unit : text) {
    if (unit == u'\n') result += u'\r';
    result += unit;
  }
  return result;
}

INT_PTR init_dialog(HWND dialog, const Question_t& question) {
  SetWindowTextW(dialog, wide(question.title));
  SetDlgItemTextW(dialog, text_control, wide(with_crlf(question.text)));
  SetDlgItemTextW(dialog, go_ahead_button, wide(question.go_ahead));
  SetDlgItemTextW(dialog, keep_button, wide(question.keep));
  SendDlgItemMessageW(dialog, icon_control, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_WARNING)), 0);
  SetForegroundWindow(dialog);
  SetFocus(GetDlgItem(dialog, keep_button));
  MessageBeep(MB_ICONWARNING);
  return FALSE;  // the focus was set here
}

INT_PTR CALLBACK question_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return init_dialog(dialog, *reinterpret_cast<const Question_t*>(lparam));
    case WM_COMMAND:
      if (LOWORD(wparam) == go_ahead_button) {
        EndDialog(dialog, static_cast<INT_PTR>(Answer::go_ahead) + 1);
        return TRUE;
      }
      if (LOWORD(wparam) == keep_button || LOWORD(wparam) == IDOK) {
        EndDialog(dialog, static_cast<INT_PTR>(Answer::keep) + 1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

Answer show_question(const Question_t& question) {
  INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog_resource), nullptr,
                                   question_dialog_proc, reinterpret_cast<LPARAM>(&question));
  if (result == static_cast<INT_PTR>(Answer::go_ahead) + 1) return Answer::go_ahead;
  if (result == static_cast<INT_PTR>(Answer::keep) + 1) return Answer::keep;
  // The dialog could not be shown: nobody was asked, so what the user has is kept.
  Trace::error("show_question", u"the question could not be shown, error ", GetLastError());
  return Answer::not_asked;
}

}  // namespace Question

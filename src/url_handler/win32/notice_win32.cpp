// The notice on Windows: a window that is never shown owns the program's one notification-area
// entry (with the program's icon) that shows the balloon, which is removed again after its time: a
// few seconds for success, longer for a reason the user has to read, never shorter than the user's
// setting. Never shown, the window never takes the focus from the window the user clicked the link
// in. While waiting, the thread's messages are handled, so a click on the balloon or its closing
// ends the wait. The window is disposed when the next notice replaces it or at process exit,
// pumping its messages until the one-shot completion signal is set.
// While the shell holds notifications back (quiet hours, a full-screen program), a balloon would be
// held back and then deleted with its entry: a failure is then shown in a small window of its own
// instead (dialog 131), which shows without taking the focus, has a task-bar button and stays until
// the user closes it; success and "nothing to change" stay quiet.
#include <windows.h>
// windows.h first
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <utility>

#include "platform/win32/handles.h"
#include "text_provider/text_provider.h"
#include "url_handler/notice.h"
#include "url_handler/notice_plan.h"

namespace Url_handler {

#ifndef _WIN64
static_assert(sizeof(NOTIFYICONDATAW) == 956, "the 32-bit notification data must include the balloon icon");
#endif

namespace {

using Platform::Win32::wide;

constexpr UINT notice_callback = WM_USER;
constexpr int icon_resource = 107;

class Notice_window {
 public:
  explicit Notice_window(HWND window) : window_(window) {}
  Notice_window(const Notice_window&) = delete;
  Notice_window& operator=(const Notice_window&) = delete;
  ~Notice_window();

  HWND window() const { return window_.get(); }
  void take_future() {
    future_ = signal_.get_future();
    future_taken_ = true;
  }
  bool signalled() { return future_taken_ && future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  void signal() {
    try {
      signal_.set_value(1);
    } catch (const std::future_error&) {
      // already set: later balloon events change nothing
    }
  }

 private:
  Platform::Win32::Unique_window window_;
  std::promise<int> signal_;
  bool future_taken_ = false;
  std::future<int> future_;
};

std::unique_ptr<Notice_window> current_notice;

LRESULT CALLBACK notice_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != notice_callback) return DefWindowProcW(window, message, wparam, lparam);
  UINT event = LOWORD(lparam);
  if ((event == NIN_BALLOONHIDE || event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONUSERCLICK) && current_notice &&
      current_notice->window() == window) {
    current_notice->signal();
  }
  return 0;
}

Notice_window::~Notice_window() {
  if (future_taken_) {
    for (;;) {
      if (future_.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
      MSG message;
      while (PeekMessageW(&message, window_.get(), 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      if (!IsWindow(window_.get())) break;
    }
    if (future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) future_.get();
  }
  window_.reset();
}

constexpr const wchar_t* notice_class_name = L"wq_updater_wnd";

ATOM register_notice_class(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = notice_window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = notice_class_name;
  return RegisterClassExW(&window_class);
}

HWND create_notice_window() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // The class is registered once per process, on the first notice.
  static const ATOM notice_class = register_notice_class(instance);
  (void)notice_class;
  // Not visible and never shown: the notification area needs a window to send its events to, not
  // one on the screen, and a shown window would be activated over the user's.
  return CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, notice_class_name, L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                         nullptr, instance, nullptr);
}

// A handler started elevated gets no messages from the shell of a lower integrity level unless it
// lets them through: the balloon's events and the commands of its entry.
void accept_shell_messages(HWND window) {
  ChangeWindowMessageFilterEx(window, notice_callback, MSGFLT_ALLOW, nullptr);
  ChangeWindowMessageFilterEx(window, WM_COMMAND, MSGFLT_ALLOW, nullptr);
}

template <size_t N>
void copy_cut(const std::u16string& text, wchar_t (&field)[N]) {
  size_t length = std::min<size_t>(text.size(), N - 1);
  std::copy_n(text.data(), length, reinterpret_cast<char16_t*>(field));
  field[length] = L'\0';
}

DWORD balloon_icon_flags(Notice_kind kind) {
  switch (kind) {
    case Notice_kind::information:
      return NIIF_INFO | NIIF_NOSOUND;
    case Notice_kind::failure:
      return NIIF_ERROR;
    case Notice_kind::success:
      break;
  }
  return NIIF_USER | NIIF_NOSOUND | NIIF_LARGE_ICON;
}

Platform::Win32::Unique_icon load_program_icon(int metric) {
  HICON loaded = nullptr;
  LoadIconMetric(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_resource), metric, &loaded);
  return Platform::Win32::Unique_icon(loaded);
}

// The program's icon at the size the shell shows in a large balloon at the current scale (32 pixels
// at 100 %, 48 at 150 %, 64 at 200 %), scaled down from a larger image where the icon has none of
// that size. Loaded once; it stays until the process ends.
HICON balloon_icon() {
  static const Platform::Win32::Unique_icon icon = load_program_icon(LIM_LARGE);
  return icon.get();
}

// The program's icon at the notification area's size: an entry without an icon is an empty
// square there, and some versions of Windows show no balloon for it.
HICON entry_icon() {
  static const Platform::Win32::Unique_icon icon = load_program_icon(LIM_SMALL);
  return icon.get();
}

void add_balloon(HWND window, UINT id, const Notice_t& notice) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = id;
  // Without NIF_REALTIME: in a quiet mode (presentation, focus assist) Windows may hold the balloon
  // back instead of dropping it.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_INFO | NIF_SHOWTIP;
  data.uCallbackMessage = notice_callback;
  data.hIcon = entry_icon();
  copy_cut(notice.text, data.szInfo);  // 255 characters at most
  copy_cut(notice.title, data.szInfoTitle);
  data.dwInfoFlags = balloon_icon_flags(notice.kind);
  if (notice.kind == Notice_kind::success) data.hBalloonIcon = balloon_icon();
  Shell_NotifyIconW(NIM_ADD, &data);
}

// Handles the thread's messages until the time is up or the balloon was clicked or closed.
void wait_handling_messages(Notice_window& notice, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!notice.signalled()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

void remove_balloon(HWND window, UINT id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = id;
  Shell_NotifyIconW(NIM_DELETE, &data);
}

Notification_state shell_notification_state() {
  QUERY_USER_NOTIFICATION_STATE state{};
  if (FAILED(SHQueryUserNotificationState(&state))) return Notification_state::unknown;
  return state == QUNS_ACCEPTS_NOTIFICATIONS ? Notification_state::shown : Notification_state::held_back;
}

// The user's accessibility setting for how long notifications stay, in seconds (0 when unknown).
unsigned message_duration_seconds() {
  ULONG seconds = 0;
  if (!SystemParametersInfoW(SPI_GETMESSAGEDURATION, 0, &seconds, 0)) return 0;
  return seconds;
}

void show_balloon(const Notice_t& notice) {
  auto window = std::make_unique<Notice_window>(create_notice_window());
  std::unique_ptr<Notice_window> previous = std::exchange(current_notice, std::move(window));
  previous.reset();
  Notice_window& shown = *current_notice;
  shown.take_future();
  accept_shell_messages(shown.window());
  add_balloon(shown.window(), notice_entry_id, notice);
  // Test hook: scenarios that show many reasons may shorten the wait, never lengthen it.
  wait_handling_messages(shown, notice_milliseconds(notice.kind, message_duration_seconds(),
                                                    std::getenv("WRENQUILL_TEST_NOTICE_MS")));
  remove_balloon(shown.window(), notice_entry_id);
  shown.signal();
}

// --- the failure window -------------------------------------------------------------------------

constexpr int failure_dialog = 131;
constexpr int failure_icon_control = 1101;
constexpr int failure_text_control = 1102;

INT_PTR CALLBACK failure_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      const Notice_t& notice = *reinterpret_cast<const Notice_t*>(lparam);
      SetWindowTextW(dialog, wide(notice.title));
      SetDlgItemTextW(dialog, failure_text_control, wide(notice.text));
      SetDlgItemTextW(dialog, IDOK, wide(Text_provider::text_provider.get_string(u"&OK")));
      SendDlgItemMessageW(dialog, failure_icon_control, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_ERROR)), 0);
      // The task-bar button shows the program's icon.
      SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(entry_icon()));
      SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(balloon_icon()));
      return FALSE;  // no focus set here: setting it would activate the window over the user's
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) DestroyWindow(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

// Shows the failure without activating it and returns once the user has closed it. Without the
// window (it could not be created) the balloon is tried after all.
void show_failure_window(const Notice_t& notice) {
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(failure_dialog), nullptr,
                                   failure_dialog_proc, reinterpret_cast<LPARAM>(&notice));
  if (!dialog) {
    show_balloon(notice);
    return;
  }
  ShowWindow(dialog, SW_SHOWNOACTIVATE);
  // The task-bar button is marked, so that the user finds the window later; the focus stays.
  FLASHWINFO flash{sizeof(flash), dialog, FLASHW_TRAY, 3, 0};
  FlashWindowEx(&flash);
  MSG message;
  while (IsWindow(dialog) && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

void show_notice(const Notice_t& notice) {
  // Test hook: scenarios pretend quiet hours, which Wine never reports.
  Notification_state state = pretended_notification_state(shell_notification_state(),
                                                          std::getenv("WRENQUILL_TEST_NOTIFICATION_STATE"));
  switch (notice_form(notice.kind, state)) {
    case Notice_form::balloon:
      show_balloon(notice);
      break;
    case Notice_form::window:
      show_failure_window(notice);
      break;
    case Notice_form::none:
      break;
  }
}

}  // namespace Url_handler

// Test helper, loaded into the program that shows a dialog (wq_dialog_probe's "fit" sets it as a
// window-procedure hook of the dialog's thread): measures each button's and label's text in the
// font the control really uses, which only the dialog's own process can select, and compares it
// with the control's rectangle. Checks too that every button has a mnemonic of its own.
// The report goes into the shared memory "Local\wq_text_fit": lines of UTF-16 text, the first one
// "whole" or "CUT", then "dpi <n>", a line per control and "dialog <w>x<h>".
#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

namespace {

struct Control {
  HWND window;
  bool button;
  std::wstring text;
};

BOOL CALLBACK collect(HWND child, LPARAM list) {
  wchar_t kind[32] = {};
  GetClassNameW(child, kind, 32);
  LONG style = GetWindowLongW(child, GWL_STYLE);
  bool button = _wcsicmp(kind, L"Button") == 0;
  bool label = _wcsicmp(kind, L"Static") == 0 && (style & SS_TYPEMASK) <= SS_RIGHT;
  wchar_t text[512] = {};
  GetWindowTextW(child, text, 512);
  if ((button || label) && *text) reinterpret_cast<std::vector<Control>*>(list)->push_back({child, button, text});
  return TRUE;
}

// The letter after the single "&" ("&&" is a literal "&"), or 0.
wchar_t mnemonic(const std::wstring& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] != L'&') return static_cast<wchar_t>(std::towupper(text[i + 1]));
    ++i;
  }
  return 0;
}

// The text's extent in the control's font: one line for a button, wrapped at the control's width
// for a label (as the static control draws it).
SIZE text_extent(const Control& control, int width) {
  HDC dc = GetDC(control.window);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control.window, WM_GETFONT, 0, 0));
  HGDIOBJ previous = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  RECT box{0, 0, width, 0};
  DrawTextW(dc, control.text.c_str(), -1, &box,
            DT_CALCRECT | (control.button ? DT_SINGLELINE : DT_WORDBREAK | DT_EXPANDTABS));
  SelectObject(dc, previous);
  ReleaseDC(control.window, dc);
  return {box.right - box.left, box.bottom - box.top};
}

// How the dialog's thread sees the screen's scale: "per-monitor", "system" or "unaware" (Windows 10's
// calls, looked up at run time).
std::wstring dpi_awareness() {
  using Context_of_thread = HANDLE(WINAPI*)();
  using Awareness_of_context = int(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto context_of_thread = reinterpret_cast<Context_of_thread>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  auto awareness_of_context = reinterpret_cast<Awareness_of_context>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  if (!context_of_thread || !awareness_of_context) return IsProcessDPIAware() ? L"system" : L"unaware";
  switch (awareness_of_context(context_of_thread())) {
    case 2:
      return L"per-monitor";
    case 1:
      return L"system";
    default:
      return L"unaware";
  }
}

std::wstring report(HWND dialog) {
  HDC screen = GetDC(dialog);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(dialog, screen);
  std::vector<Control> controls;
  EnumChildWindows(dialog, collect, reinterpret_cast<LPARAM>(&controls));
  // A button draws its text inside its edges and the focus frame: 3 pixels a side at 96 dpi.
  int margin = MulDiv(3, dpi, 96);
  // Reported only: Wine 8 lets every program draw at the screen's scale, manifest or not.
  std::wstring awareness = dpi_awareness();
  bool all_whole = true;
  std::wstring mnemonics;
  std::wstring lines = L"dpi " + std::to_wstring(dpi) + L" awareness " + awareness + L"\n";
  for (const Control& control : controls) {
    RECT client{};
    GetClientRect(control.window, &client);
    SIZE need = text_extent(control, client.right);
    int room_x = client.right - (control.button ? 2 * margin : 0);
    int room_y = client.bottom - (control.button ? 2 * margin : 0);
    bool whole = need.cx <= room_x && need.cy <= room_y;
    all_whole &= whole;
    lines += (control.button ? L"button \"" : L"label \"") + control.text + L"\" text " + std::to_wstring(need.cx) +
             L"x" + std::to_wstring(need.cy) + L" room " + std::to_wstring(room_x) + L"x" + std::to_wstring(room_y) +
             (whole ? L" whole" : L" CUT");
    if (control.button) {
      wchar_t letter = mnemonic(control.text);
      bool own = letter && mnemonics.find(letter) == std::wstring::npos;
      all_whole &= own;
      mnemonics += letter;
      lines += !letter ? L" mnemonic MISSING" : own ? L" mnemonic own" : L" mnemonic TAKEN TWICE";
    }
    lines += L"\n";
  }
  RECT window{};
  GetWindowRect(dialog, &window);
  lines += L"dialog " + std::to_wstring(window.right - window.left) + L"x" +
           std::to_wstring(window.bottom - window.top) + L"\n";
  return (all_whole ? L"whole\n" : L"CUT\n") + lines;
}

void publish(const std::wstring& text) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"Local\\wq_text_fit");
  if (!mapping) return;
  if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) {
    size_t units = text.size() < 32767 ? text.size() : 32767;
    auto* out = static_cast<wchar_t*>(view);
    text.copy(out, units);
    out[units] = L'\0';
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK text_fit_hook(int code, WPARAM wparam, LPARAM lparam) {
  static const UINT probe_message = RegisterWindowMessageW(L"wq_text_fit_probe");
  auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && call->message == probe_message) publish(report(call->hwnd));
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

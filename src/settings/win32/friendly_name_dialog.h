// The dialog procedure of the friendly-name dialog (resource 129).
#pragma once

#include <windows.h>

namespace Settings {

// The dialog's parameter is a pointer to the std::u16string that receives the name.
INT_PTR CALLBACK friendly_name_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace Settings

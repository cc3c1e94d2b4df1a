// The friendly-name dialog as built into the program: the template of resource 129 field by field,
// and the dialog procedure driven through the messages the controls send.
#include "settings/win32/friendly_name_dialog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace Settings {

namespace {

// Reads a DLGTEMPLATEEX and its items.
class Template_reader {
 public:
  explicit Template_reader(const BYTE* data) : p_(data) {}
  WORD word() { return read<WORD>(); }
  DWORD dword() { return read<DWORD>(); }
  short coordinate() { return read<short>(); }
  BYTE byte() { return read<BYTE>(); }
  // A name or ordinal: 0xFFFF and a number, or a zero-terminated UTF-16 text.
  std::u16string name_or_ordinal() {
    if (peek() == 0xFFFF) {
      word();
      return u"#" + std::u16string(1, static_cast<char16_t>(word()));
    }
    return text();
  }
  std::u16string text() {
    std::u16string out;
    while (char16_t unit = static_cast<char16_t>(word())) out.push_back(unit);
    return out;
  }
  void align_dword() { p_ = base_ + ((p_ - base_ + 3) & ~3); }
  void set_base(const BYTE* base) { base_ = base; }

 private:
  template <typename T>
  T read() {
    T value;
    memcpy(&value, p_, sizeof(T));
    p_ += sizeof(T);
    return value;
  }
  WORD peek() const {
    WORD value;
    memcpy(&value, p_, sizeof(value));
    return value;
  }
  const BYTE* p_;
  const BYTE* base_ = nullptr;
};

struct Item {
  DWORD style;
  short x, y, cx, cy;
  DWORD id;
  std::u16string window_class;
  std::u16string title;
};

TEST(FriendlyNameDialog, TemplateIsExactlyTheShippedOne) {
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(129), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
  ASSERT_NE(resource, nullptr);
  auto data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
  Template_reader reader(data);
  reader.set_base(data);
  EXPECT_EQ(reader.word(), 1);       // dlgVer
  EXPECT_EQ(reader.word(), 0xFFFF);  // extended template
  reader.dword();                    // help id
  EXPECT_EQ(reader.dword(), 0u);     // extended style
  EXPECT_EQ(reader.dword(), 0x80C800C0u);
  WORD item_count = reader.word();
  EXPECT_EQ(item_count, 3);
  EXPECT_EQ(reader.coordinate(), 0);
  EXPECT_EQ(reader.coordinate(), 0);
  EXPECT_EQ(reader.coordinate(), 171);
  EXPECT_EQ(reader.coordinate(), 72);  // the label has two lines: translations are longer
  EXPECT_EQ(reader.name_or_ordinal(), u"");  // no menu
  EXPECT_EQ(reader.name_or_ordinal(), u"");  // standard dialog class
  EXPECT_EQ(reader.text(), u"Add friendly username");
  EXPECT_EQ(reader.word(), 10);   // points
  EXPECT_EQ(reader.word(), 400);  // normal weight
  EXPECT_EQ(reader.byte(), 0);    // not italic
  reader.byte();                  // character set
  EXPECT_EQ(reader.text(), u"Tahoma");

  const Item expected[] = {
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 51, 50, 14, IDOK, u"#\u0080", u"&OK"},
      {WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 32, 157, 12, 1001, u"#\u0081", u""},
      {WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 7, 7, 157, 20, 1002, u"#\u0082",
       u"Please choose a username (anything's fine):"},
  };
  for (WORD i = 0; i < item_count && i < 3; ++i) {
    reader.align_dword();
    reader.dword();  // help id
    EXPECT_EQ(reader.dword(), 0u) << i;
    EXPECT_EQ(reader.dword(), expected[i].style) << i;
    EXPECT_EQ(reader.coordinate(), expected[i].x) << i;
    EXPECT_EQ(reader.coordinate(), expected[i].y) << i;
    EXPECT_EQ(reader.coordinate(), expected[i].cx) << i;
    EXPECT_EQ(reader.coordinate(), expected[i].cy) << i;
    EXPECT_EQ(reader.dword(), expected[i].id) << i;
    EXPECT_TRUE(reader.name_or_ordinal() == expected[i].window_class) << i;
    EXPECT_TRUE(reader.name_or_ordinal() == expected[i].title) << i;
    EXPECT_EQ(reader.word(), 0) << i;  // no creation data
  }
}

// A modeless instance of the same template, so the test can send what the controls would.
class Dialog_under_test {
 public:
  explicit Dialog_under_test(std::u16string* name)
      : window_(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(129), nullptr, friendly_name_dialog_proc,
                                   reinterpret_cast<LPARAM>(name))) {}
  ~Dialog_under_test() { DestroyWindow(window_); }
  HWND get() const { return window_; }
  bool ok_enabled() const { return IsWindowEnabled(GetDlgItem(window_, IDOK)) != FALSE; }
  void type(const wchar_t* text) { SetDlgItemTextW(window_, 1001, text); }  // sends EN_CHANGE
  void command(WORD id) { SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

 private:
  HWND window_;
};

TEST(FriendlyNameDialog, OkOnlyWithTextAndOnlyOkEndsIt) {
  std::u16string name = u"friendly user name";
  Dialog_under_test dialog(&name);
  ASSERT_NE(dialog.get(), nullptr);
  ShowWindow(dialog.get(), SW_SHOW);
  EXPECT_FALSE(dialog.ok_enabled());
  dialog.type(L"M\u00e4x");
  EXPECT_TRUE(dialog.ok_enabled());
  EXPECT_EQ(name, u"M\u00e4x");
  dialog.type(L"");
  EXPECT_FALSE(dialog.ok_enabled());
  EXPECT_EQ(name, u"");

  dialog.type(L"Ann");
  dialog.command(IDCANCEL);
  SendMessageW(dialog.get(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(dialog.get()));
  dialog.command(IDOK);
  EXPECT_FALSE(IsWindowVisible(dialog.get()));  // EndDialog hides a modeless dialog
  EXPECT_EQ(name, u"Ann");
}

TEST(FriendlyNameDialog, WithoutParameterItIgnoresCommands) {
  Dialog_under_test dialog(nullptr);
  ASSERT_NE(dialog.get(), nullptr);
  ShowWindow(dialog.get(), SW_SHOW);
  EXPECT_TRUE(dialog.ok_enabled());
  dialog.command(IDOK);
  EXPECT_TRUE(IsWindowVisible(dialog.get()));
}

}  // namespace

}  // namespace Settings

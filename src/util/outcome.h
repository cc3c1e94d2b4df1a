// What a link came to, as one small value that every command handler returns and the entry shows:
// applied, nothing to change, kept by the user's answer, or failed with a reason the user can act
// on. The texts are English base texts with "{name}" placeholders; the entry translates them and
// fills the values in, so a layer below the text provider can still say why. A reason names the
// kind of fault and, where it helps, a folder, an entry's number or a status, never the link's
// payload, code or a secret. Cheap on success: an applied outcome holds no text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Util {

// Marks an English text that ships in the language file but is handed to the translation elsewhere
// (a table of names, say), so that the check of the shipped texts finds it.
constexpr const char16_t* ui_text(const char16_t* english) { return english; }

// An English base text and the values of its placeholders. The text is a literal that ships in the
// language file; the values are shown as they are.
struct User_text {
  using Value = std::pair<std::u16string_view, std::u16string>;

  User_text() = default;
  User_text(const char16_t* english, std::initializer_list<Value> values = {}) : english(english), values(values) {}

  const char16_t* english = u"";
  std::vector<Value> values;  // placeholder name (without braces) and value
};

class Outcome {
 public:
  enum class Kind : std::uint8_t { applied, nothing_to_change, kept, failed };

  static Outcome applied() { return Outcome(Kind::applied); }
  static Outcome kept() { return Outcome(Kind::kept); }
  // What was already as the link wants it, e.g. "The expansions of this package are already there."
  static Outcome nothing_to_change(User_text what) { return Outcome(Kind::nothing_to_change, std::move(what)); }
  static Outcome failed(User_text reason) { return Outcome(Kind::failed, std::move(reason)); }

  Outcome(const Outcome& other) : kind_(other.kind_), text_(other.text_ ? new User_text(*other.text_) : nullptr) {}
  Outcome& operator=(const Outcome& other) {
    if (this != &other) *this = Outcome(other);
    return *this;
  }
  Outcome(Outcome&&) noexcept = default;
  Outcome& operator=(Outcome&&) noexcept = default;

  Kind kind() const { return kind_; }
  bool is_applied() const { return kind_ == Kind::applied; }
  bool is_failed() const { return kind_ == Kind::failed; }
  // The reason of a failure or what was already so; empty for applied and kept.
  const User_text& text() const {
    static const User_text none;
    return text_ ? *text_ : none;
  }

  // The English text with its values filled in, for log lines and tests.
  std::u16string english() const;
  // "applied", "nothing to change", "kept", "failed".
  const char* kind_name() const;

 private:
  explicit Outcome(Kind kind) : kind_(kind) {}
  Outcome(Kind kind, User_text text) : kind_(kind), text_(std::make_unique<User_text>(std::move(text))) {}

  Kind kind_;
  std::unique_ptr<User_text> text_;
};

// The failure of a link whose command or sub-command this program does not know.
inline Outcome unknown_command() { return Outcome::failed(u"This link's command is not known to this version of Wrenquill."); }

// Fills the "{name}" placeholders of a text (already translated or not) with the values. Each value
// is inserted once and never searched again, so a value cannot bring in a placeholder of its own.
std::u16string fill_placeholders(std::u16string text, const std::vector<User_text::Value>& values);

// A count or number as decimal digits, for placeholder values.
std::u16string decimal_text(std::uint64_t number);

}  // namespace Util

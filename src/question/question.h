// The one question a link asks before it replaces something the user has or adds code: a title, the
// text that names what changes, and two answers. The safe answer ("keep") is the default: it is what
// Escape, the close box and every way of not answering give. Windows shows a small modal dialog of
// ours (resource 130); the host build asks on the terminal when standard input is one.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace Question {

struct Question_t {
  std::u16string title;
  std::u16string text;  // lines separated by "\n"
  // The answers' button labels, each with its mnemonic after "&" ("&&" is a literal "&").
  std::u16string go_ahead;  // "&Replace", "&Add", "&Delete"
  std::u16string keep;      // "&Keep mine", "&Cancel"
};

enum class Answer {
  go_ahead,
  keep,
  not_asked,  // the question could not be shown: counts as keep
};

// Shows the question and waits for the answer (the platform's form).
Answer show_question(const Question_t& question);

// Asks through the current asker and writes one INF line under function with what is at stake
// (counts, never texts, code or secrets) and the answer. True only for an explicit go-ahead. The
// command's lock deadline counts anew once answered, so that no command spends it on the user.
bool confirm(const char* function, const Question_t& question, std::u16string_view counts);

// Who answers: show_question unless a test put another asker in place. Returns the previous one.
using Question_asker = Answer (*)(const Question_t& question);
Question_asker set_question_asker(Question_asker asker);

// --- composing the texts ----------------------------------------------------------------------

// Text from a link or a store made safe to show in one line: control and direction-changing
// characters become blanks, runs of blanks one blank, and it is cut to max_length characters
// with "…" at the end.
std::u16string one_line_excerpt(std::u16string_view text, size_t max_length);

// The first max_lines lines of a text, each made safe as above, indented by indent; "…" on a
// line of its own when more follows.
std::u16string first_lines(std::u16string_view text, size_t max_lines, size_t max_length, std::u16string_view indent);

// "a, b, c" with at most max_names names and ", …" when there are more.
std::u16string name_list(const std::u16string* names, size_t count, size_t max_names);

// A button label as plain text: the mnemonic's "&" dropped, "&&" read as "&".
std::u16string without_mnemonic(std::u16string_view label);

}  // namespace Question

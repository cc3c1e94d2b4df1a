// The platform-free half of the question: the asker in use, its log line, and the helpers that
// turn text from a link or a store into something safe to show.
#include "question/question.h"

#include <string>

#include "sql/statement.h"
#include "text_provider/text_provider.h"
#include "trace/trace.h"

namespace Question {

namespace {

Question_asker current_asker = show_question;

const char* answer_name(Answer answer) {
  switch (answer) {
    case Answer::go_ahead:
      return "go ahead";
    case Answer::keep:
      return "keep";
    case Answer::not_asked:
      break;
  }
  return "keep (nobody could be asked)";
}

// C0 and C1 controls, DEL, line and paragraph separators and the characters that reorder
// displayed text (which could make one name look like another).
bool is_hidden_or_control(char16_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x200B && unit <= 0x200F) ||
         (unit >= 0x2028 && unit <= 0x202E) || (unit >= 0x2060 && unit <= 0x206F) || unit == 0xFEFF;
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

Question_asker set_question_asker(Question_asker asker) {
  Question_asker previous = current_asker;
  current_asker = asker ? asker : show_question;
  return previous;
}

bool confirm(const char* function, const Question_t& question, std::u16string_view counts) {
  Answer answer = current_asker(question);
  // The user's time to answer is no time spent waiting for locks: the write that follows gets the
  // command's whole allowance, whichever command asked.
  SQLite::restart_lock_deadline();
  Trace::info(function, u"Asked before writing: ", counts, u"; answer: ", answer_name(answer));
  return answer == Answer::go_ahead;
}

std::u16string one_line_excerpt(std::u16string_view text, size_t max_length) {
  std::u16string result;
  bool cut = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = is_hidden_or_control(text[i]) ? u' ' : text[i];
    if (unit == u' ' && (result.empty() || result.back() == u' ')) continue;
    if (result.size() >= max_length) {
      if (unit == u' ') continue;  // a blank at the end is dropped anyway: only more text is a cut
      cut = true;
      break;
    }
    result.push_back(unit);
  }
  // A cut must not leave half a surrogate pair behind.
  if (cut && !result.empty() && is_high_surrogate(result.back())) result.pop_back();
  while (!result.empty() && result.back() == u' ') result.pop_back();
  if (cut) result += u"\u2026";
  return result;
}

std::u16string first_lines(std::u16string_view text, size_t max_lines, size_t max_length, std::u16string_view indent) {
  std::u16string result;
  size_t lines = 0;
  while (!text.empty()) {
    size_t end = text.find(u'\n');
    std::u16string_view line = text.substr(0, end);
    text.remove_prefix(end == std::u16string_view::npos ? text.size() : end + 1);
    std::u16string shown = one_line_excerpt(line, max_length);
    if (shown.empty()) continue;
    if (lines == max_lines) {
      result.append(indent).append(u"\u2026\n");
      break;
    }
    result.append(indent).append(shown).append(u"\n");
    ++lines;
  }
  return result;
}

std::u16string name_list(const std::u16string* names, size_t count, size_t max_names) {
  std::u16string result;
  for (size_t i = 0; i < count && i < max_names; ++i) {
    if (i > 0) result += u", ";
    result += one_line_excerpt(names[i], 40);
  }
  if (count > max_names) result += u", \u2026";
  return result;
}

std::u16string without_mnemonic(std::u16string_view label) {
  std::u16string result;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == u'&' && ++i == label.size()) break;
    result += label[i];
  }
  return result;
}

}  // namespace Question

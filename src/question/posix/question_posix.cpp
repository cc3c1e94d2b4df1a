// Host form of the question: asked on the terminal, and only when standard input is one. The
// go-ahead label (in any letter case), "y" or "yes" go ahead; anything else, an empty line or the
// end of input keep what the user has.
#include <unistd.h>

#include <iostream>
#include <string>

#include "question/question.h"
#include "util/encodings.h"

namespace Question {

namespace {

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

Answer show_question(const Question_t& question) {
  if (!isatty(STDIN_FILENO)) return Answer::not_asked;
  std::string go_ahead = Util::utf16_to_utf8(without_mnemonic(question.go_ahead));
  std::string keep = Util::utf16_to_utf8(without_mnemonic(question.keep));
  std::cerr << Util::utf16_to_utf8(question.title) << "\n\n"
            << Util::utf16_to_utf8(question.text) << "\n"
            << go_ahead << " / " << keep << " [" << keep << "]: " << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return Answer::keep;
  std::string answer = Util::lower_ascii(trimmed(line));
  if (answer == "y" || answer == "yes" || answer == Util::lower_ascii(go_ahead)) return Answer::go_ahead;
  return Answer::keep;
}

}  // namespace Question

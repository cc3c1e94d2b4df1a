// A whole command line through the trimming and the matching of scheme and command word, then the
// command's handler, called directly rather than through the dispatcher's catch-all, in a private
// application directory emptied before each input; every question is answered "go ahead", so links
// that ask first reach their writes; downloads and update checks go to a closed local port.
// Handlers report failure by their result, so any crash, leak, sanitizer report or escaping
// exception is a fault, and so is a failure without a reason.
#include <filesystem>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "sql/statement.h"
#include "url_handler/dispatch.h"

namespace {
std::filesystem::path app_dir;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  app_dir = Fuzz::enter_private_app_dir(argc, argv);
  Fuzz::answer_every_question(Question::Answer::go_ahead);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Fuzz::reset_app_dir(app_dir);
  std::u16string line = Fuzz::input_text(data, size);
  std::u16string_view command_line = Url_handler::trim_command_line(line);
  Url_handler::Command_match_t match = Url_handler::match_command(command_line);
  if (!match.entry) {
    FUZZ_CHECK(Url_handler::process_command(command_line).is_failed());
    return 0;
  }
  SQLite::Lock_deadline lock_deadline;  // as the dispatcher runs every handler
  Util::Outcome outcome = match.entry->handler(match.remainder);
  if (outcome.is_failed()) FUZZ_CHECK(!outcome.english().empty());
  return 0;
}

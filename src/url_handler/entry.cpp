// Entry steps: log switch, user language, trimming, dispatch and the notice of what the link came
// to; on success also the notification of the main application.
#include "url_handler/entry.h"

#include <filesystem>
#include <string>

#include "text_provider/text_provider.h"
#include "trace/trace.h"
#include "url_handler/dispatch.h"
#include "url_handler/notice.h"
#include "util/app_files.h"

namespace Url_handler {

namespace {

// "WrenquillUrl.log" in the working directory switches the log on; an existence test that fails
// for another reason than a missing entry counts as absent.
bool log_switch_present() {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(Util::App_files::log_switch), error);
}

void select_user_language(Platform::Instance instance) {
  auto language = Platform::user_language();
  if (!language) return;
  Text_provider::text_provider.set_language(instance, *language + u"_" + *language);
}

void announce_success() {
  std::u16string text = Text_provider::text_provider.get_string(u"Successfully applied");
  Platform::notify_main_application();
  Trace::debug("show_completion_notice", "text", text);
  show_completion_notice(std::move(text));
}

// A notice with a title and a text: what was already so, or why the link failed. Nothing changed,
// so the main application has nothing to reload and is not told.
// The line's one placeholder gets the text.
void announce_text(Notice_kind kind, const char16_t* title, const Util::User_text& line, const Util::Outcome& outcome) {
  std::u16string text = Text_provider::translate(outcome.text());
  Util::User_text filled = line;
  for (auto& value : filled.values) value.second = text;
  Notice_t notice{kind, Text_provider::text_provider.get_string(title), text, Text_provider::translate(filled)};
  Trace::debug("show_notice", "text", notice.line);
  show_notice(notice);
}

// Shows what the link came to; the exit status tells scripts the same: 0 applied or nothing to
// change, 1 failed, 2 kept by the user's answer (the user chose, so nothing is shown).
int announce(const Util::Outcome& outcome) {
  Trace::info("run_url_handler", "link ", outcome.kind_name(), outcome.text().english[0] ? ": " : "", outcome.english());
  switch (outcome.kind()) {
    case Util::Outcome::Kind::applied:
      announce_success();
      return exit_applied;
    case Util::Outcome::Kind::nothing_to_change:
      announce_text(Notice_kind::information, Util::ui_text(u"Nothing to change"),
                    Util::User_text(u"Nothing to change: {what}", {{u"what", u""}}), outcome);
      return exit_applied;
    case Util::Outcome::Kind::kept:
      return exit_kept;
    case Util::Outcome::Kind::failed:
      break;
  }
  announce_text(Notice_kind::failure, Util::ui_text(u"Link not applied"),
                Util::User_text(u"Not applied: {reason}", {{u"reason", u""}}), outcome);
  return exit_failed;
}

}  // namespace

int run_url_handler(Platform::Instance instance, std::u16string_view command_line) {
  if (log_switch_present()) Trace::enable_log();
  select_user_language(instance);
  return announce(process_command(trim_command_line(command_line)));
}

}  // namespace Url_handler

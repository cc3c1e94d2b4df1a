// Entry steps: log switch, user language, trimming, dispatch and, on success, the notification of
// the main application and the completion notice.
#include "url_handler/entry.h"

#include <filesystem>
#include <string>

#include "text_provider/text_provider.h"
#include "trace/trace.h"
#include "url_handler/dispatch.h"
#include "url_handler/notice.h"
#include "util/app_files.h"

namespace {

// "WrenquillUrl.log" in the working directory switches the log on; an existence test that fails
// for another reason than a missing entry counts as absent.
bool log_switch_present() {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(App_files::log_switch), error);
}

void select_user_language(Platform::Instance instance) {
  auto language = Platform::user_language();
  if (!language) return;
  text_provider.set_language(instance, *language + u"_" + *language);
}

void announce_success() {
  std::u16string text = text_provider.get_string(u"Successfully applied");
  Platform::notify_main_application();
  Trace::debug("show_completion_notice", "text", text);
  show_completion_notice(std::move(text));
}

}  // namespace

int run_url_handler(Platform::Instance instance, std::u16string_view command_line) {
  if (log_switch_present()) Trace::enable_log();
  select_user_language(instance);
  if (process_command(trim_command_line(command_line))) announce_success();
  return 0;
}

// The host has no Simple MAPI: the mail goes to the desktop's mail composer through "xdg-email",
// which opens a prepared mail the user sends or discards. Without that program nothing is offered,
// as on Windows without a Simple MAPI provider.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "mishapmail/mail_provider.h"
#include "platform/posix/spawn.h"
#include "platform/posix/utf.h"

namespace Mishapmail {

namespace {

// xdg-email's documented exit code for an attachment that does not exist.
constexpr int xdg_file_not_found = 2;

std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    size_t colon = rest.find(':');
    std::string directory(rest.substr(0, colon));
    std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + program;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

class Xdg_email_provider final : public Mail_provider_if {
 public:
  explicit Xdg_email_provider(std::string program) : program_(std::move(program)) {}

  unsigned long send(const Crash_mail& mail) override {
    // xdg-email rejects an option with an empty value, so empty parts are left out; "--to" takes
    // any address, also one that does not look like one.
    std::vector<std::string> arguments{program_, "--utf8"};
    add_option(arguments, "--to", mail.email);
    add_option(arguments, "--subject", mail.subject);
    add_option(arguments, "--body", mail.message);
    add_option(arguments, "--attach", mail.attachment_path);
    Platform::Posix::Child_exit exit = Platform::Posix::spawn_and_wait(program_, std::move(arguments));
    if (!exit.waited || !exit.exited) return mapi_failure;
    if (exit.code == 0) return mapi_success;
    if (exit.code == xdg_file_not_found) return mapi_attachment_not_found;
    return mapi_failure;
  }

 private:
  static void add_option(std::vector<std::string>& arguments, const char* name, const std::u16string& value) {
    if (value.empty()) return;
    arguments.push_back(name);
    arguments.push_back(Platform::Posix::encode_utf8(value));
  }

  std::string program_;
};

}  // namespace

std::unique_ptr<Mail_provider_if> open_mail_provider() {
  std::string program = find_on_path("xdg-email");
  if (program.empty()) return nullptr;
  return std::make_unique<Xdg_email_provider>(std::move(program));
}

std::u16string absolute_path(std::u16string_view path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(Platform::Posix::encode_utf8(path), error);
  if (error) return std::u16string(path);
  return Platform::Posix::decode_utf8(absolute.lexically_normal().native());
}

void write_wide(std::u16string_view text) { std::fputs(Platform::Posix::encode_utf8(text).c_str(), stdout); }

}  // namespace Mishapmail

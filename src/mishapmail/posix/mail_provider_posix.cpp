// The host has no Simple MAPI: the mail goes to the desktop's mail composer through "xdg-email",
// which opens a prepared mail the user sends or discards. Without that program nothing is offered,
// as on Windows without a Simple MAPI provider.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mishapmail/mail_provider.h"
#include "mishapmail/posix/utf8.h"

extern char** environ;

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
    int status = run_and_wait(arguments);
    if (status == 0) return mapi_success;
    if (status == xdg_file_not_found) return mapi_attachment_not_found;
    return mapi_failure;
  }

 private:
  static void add_option(std::vector<std::string>& arguments, const char* name, const std::u16string& value) {
    if (value.empty()) return;
    arguments.push_back(name);
    arguments.push_back(to_utf8(value));
  }

  // The program's exit code, or -1 when it could not be started or did not end normally.
  static int run_and_wait(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  std::filesystem::path absolute = std::filesystem::absolute(to_utf8(path), error);
  if (error) return std::u16string(path);
  return from_utf8(absolute.lexically_normal().native());
}

void write_wide(std::u16string_view text) { std::fputs(to_utf8(text).c_str(), stdout); }

}  // namespace Mishapmail

// posix_spawn and waitpid for the host.
#include "platform/posix/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

// Both public calls start the child through one helper that hands on this process's environment;
// they differ in whether waitpid then collects the child's status.
extern char** environ;

namespace Platform::Posix {

namespace {

bool spawn(const std::string& program, std::vector<std::string>& arguments, pid_t& child) {
  // These pointers borrow the strings' own buffers, so arguments must stay unchanged until
  // posix_spawn returns.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace

Child_exit spawn_and_wait(const std::string& program, std::vector<std::string> arguments) {
  pid_t child = 0;
  if (!spawn(program, arguments, child)) return {};
  int status = 0;
  // A signal can interrupt the wait with EINTR; without the retry, a running child would be
  // reported as not waited for.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (!WIFEXITED(status)) return {true, false, 0};
  return {true, true, WEXITSTATUS(status)};
}

bool spawn_detached(const std::string& program, std::vector<std::string> arguments) {
  pid_t child = 0;
  return spawn(program, arguments, child);
}

}  // namespace Platform::Posix

// Starting a program on the host: posix_spawn of a program path (no search path, no shell) with
// the given arguments, waited for or not. Shared by the platform stand-in and the crash report
// mailer, which links it without the rest of the core.
#pragma once

#include <string>
#include <vector>

namespace Platform::Posix {

// How a started program ended.
struct Child_exit {
  bool waited = false;  // it was started and its end was seen
  bool exited = false;  // it ended through exit, not through a signal
  int code = 0;         // its exit code when exited
};

// Starts program with arguments (arguments[0] is the name it sees) and waits for it to end.
Child_exit spawn_and_wait(const std::string& program, std::vector<std::string> arguments);
// Starts it the same way without waiting; true when it started. The child is reaped by init once
// this short-lived process has ended.
bool spawn_detached(const std::string& program, std::vector<std::string> arguments);

}  // namespace Platform::Posix

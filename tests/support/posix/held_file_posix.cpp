// The host's holder: a child process takes an exclusive SQLite lock and keeps it until the pipe to
// it closes. A process of its own, since this one reads the file for its comparisons, and closing
// any of a process's descriptors of a file ends all of its POSIX locks there.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/held_file.h"

namespace Test_support {

Held_file::Held_file(const std::filesystem::path& file) {
  int ready[2];
  int stop[2];
  if (pipe(ready) != 0) return;
  if (pipe(stop) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(stop[1]);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    char held = sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK ? '1' : '0';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    char ignored;
    while (read(stop[0], &ignored, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(stop[0]);
  stop_ = stop[1];
  handle_ = child;
  char held = '0';
  holds_ = child > 0 && read(ready[0], &held, 1) == 1 && held == '1';
  close(ready[0]);
}

Held_file::~Held_file() {
  if (stop_ >= 0) close(stop_);
  if (handle_ > 0) waitpid(static_cast<pid_t>(handle_), nullptr, 0);
}

}  // namespace Test_support

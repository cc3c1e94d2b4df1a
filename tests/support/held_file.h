// A store held by another program for as long as the object lives, as the main application or a
// second link holds it: on the host another process with an exclusive SQLite lock on it, on
// Windows a handle opened with no sharing (what a program that keeps the file open does there).
#pragma once

#include <filesystem>

namespace Test_support {

class Held_file {
 public:
  explicit Held_file(const std::filesystem::path& file);
  Held_file(const Held_file&) = delete;
  Held_file& operator=(const Held_file&) = delete;
  ~Held_file();

  bool holds() const { return holds_; }

 private:
  bool holds_ = false;
  long long handle_ = -1;  // the holding process (host) or the file handle (Windows)
  int stop_ = -1;          // host: the pipe whose closing ends the holding process
};

}  // namespace Test_support

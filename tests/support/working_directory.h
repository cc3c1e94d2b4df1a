// Makes a folder the working directory for the length of a scope, for code that resolves names
// against the working directory.
#pragma once

#include <filesystem>

namespace Test_support {

class Working_directory {
 public:
  explicit Working_directory(const std::filesystem::path& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  Working_directory(const Working_directory&) = delete;
  Working_directory& operator=(const Working_directory&) = delete;
  ~Working_directory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace Test_support

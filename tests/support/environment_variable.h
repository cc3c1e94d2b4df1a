// Sets an environment variable for the length of a scope and restores what was there before.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace Test_support {

class Environment_variable {
 public:
  Environment_variable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
    assign(value);
  }
  Environment_variable(const Environment_variable&) = delete;
  Environment_variable& operator=(const Environment_variable&) = delete;
  ~Environment_variable() { assign(previous_); }

 private:
  // No value removes the variable.
  void assign(const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace Test_support

// The names of the files that differ between two snapshots of a folder (name → content): what a
// failed link must leave as it found it.
#pragma once

#include <map>
#include <string>

namespace Test_support {

// The files that changed, appeared or went, by name, each followed by a blank.
inline std::string changed_files(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::string names;
  for (const auto& [name, content] : before) {
    auto now = after.find(name);
    if (now == after.end() || now->second != content) names += name + " ";
  }
  for (const auto& [name, content] : after) {
    if (!before.count(name)) names += name + " ";
  }
  return names;
}

}  // namespace Test_support

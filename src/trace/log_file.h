// Opens the log file for writing (truncated, created when missing) with sharing that denies
// nothing to other processes. Returns null when it cannot be opened.
#pragma once

#include <cstdio>
#include <string>

namespace Trace {
std::FILE* open_shared_for_writing(const std::u16string& path);
}

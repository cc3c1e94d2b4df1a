// Host: files are never locked against other processes, so a plain open suffices.
#include "platform/platform.h"
#include "trace/log_file.h"

namespace Trace {
std::FILE* open_shared_for_writing(const std::u16string& path) {
  return std::fopen(Platform::utf16_to_ansi(path).c_str(), "wb");
}
}  // namespace Trace

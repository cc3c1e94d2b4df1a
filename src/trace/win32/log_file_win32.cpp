// Windows: the log file is opened with _wfsopen so other processes may read and write it meanwhile.
#include <share.h>
#include <stdio.h>

#include "trace/log_file.h"

namespace Trace {
std::FILE* open_shared_for_writing(const std::u16string& path) {
  return _wfsopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"wb", _SH_DENYNO);
}
}  // namespace Trace

// The platform-independent part of the download provider.
#include "download/file_provider.h"

#include "download/provider_common.h"

namespace Updater {

Util::Byte_vector download_body(const std::u16string& url) {
  // The session closes when this local provider goes out of scope, also when the download throws.
  File_provider provider;
  return provider.download_file_to_buffer(url);
}

Download_failure Provider::failure_of_bound(Transfer_state bound) {
  switch (bound) {
    case Transfer_state::too_large:
      return Download_failure::too_large;
    case Transfer_state::stalled:
      return Download_failure::stalled;
    case Transfer_state::too_long:
      return Download_failure::too_long;
    // No bound fell: the libcurl callers test for this before they ask, so read_failed is only a
    // fallback.
    case Transfer_state::going:
      break;
  }
  return Download_failure::read_failed;
}

}  // namespace Updater

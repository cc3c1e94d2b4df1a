// The platform-independent part of the download provider.
#include "download/file_provider.h"

#include "download/provider_common.h"

namespace Updater {

Byte_vector download_body(const std::u16string& url) {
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
    case Transfer_state::going:
      break;
  }
  return Download_failure::read_failed;
}

Outcome download_failure_outcome(const File_provider_exception& error) {
  switch (error.failure()) {
    case Download_failure::no_connection:
      return Outcome::failed(u"The package could not be downloaded: this computer has no internet connection.");
    case Download_failure::bad_address:
      return Outcome::failed(u"The package could not be downloaded: its address cannot be used.");
    case Download_failure::unreachable:
      return Outcome::failed(u"The package could not be downloaded: the server could not be reached.");
    case Download_failure::not_secure:
      return Outcome::failed(u"The package could not be downloaded: the server's secure connection could not be verified.");
    case Download_failure::http_status:
      return Outcome::failed({u"The package could not be downloaded: the server answered with HTTP status {status}.",
                              {{u"status", decimal_text(static_cast<std::uint64_t>(error.status()))}}});
    case Download_failure::redirect_refused:
      return Outcome::failed(u"The package could not be downloaded: the server redirected it to an address that is not allowed.");
    case Download_failure::too_large:
      return Outcome::failed(u"The package could not be downloaded: it is too large.");
    case Download_failure::stalled:
      return Outcome::failed(u"The package could not be downloaded: the server stopped sending.");
    case Download_failure::too_long:
      return Outcome::failed(u"The package could not be downloaded: the download took too long.");
    case Download_failure::cut_short:
      return Outcome::failed(u"The package could not be downloaded: the download was cut short.");
    case Download_failure::read_failed:
      break;
  }
  return Outcome::failed(u"The package could not be downloaded: the transfer broke off.");
}

}  // namespace Updater

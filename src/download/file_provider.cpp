// The platform-independent part of the download provider.
#include "download/file_provider.h"

namespace Updater {

Byte_vector download_body(const std::u16string& url) {
  File_provider provider;
  return provider.download_file_to_buffer(url);
}

nlohmann::json download_json(const std::u16string& url) {
  Byte_vector body = download_body(url);
  return nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/true,
                               /*ignore_comments=*/false);
}

}  // namespace Updater

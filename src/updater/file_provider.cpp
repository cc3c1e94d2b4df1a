// The platform-independent part of the download provider.
#include "updater/file_provider.h"

namespace Updater {

nlohmann::json download_json(const std::u16string& url) {
  Byte_vector body;
  {
    File_provider provider;
    body = provider.download_file_to_buffer(url);
  }
  return nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/true,
                               /*ignore_comments=*/false);
}

}  // namespace Updater

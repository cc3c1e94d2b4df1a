// The download provider on libcurl. One easy handle is the session; libcurl runs a whole exchange
// in one call, so a request here is the finished exchange (status, transfer result and body) that
// the downloads then hand on. Redirects are followed (never from HTTPS to plain HTTP), compressed
// bodies are decoded, and the connection and stall time-outs stand in for WinINet's own.
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "trace/trace.h"
#include "updater/file_provider.h"
#include "updater/provider_common.h"

namespace Updater {

namespace {

using namespace Provider;
constexpr long connect_timeout_s = 60;
constexpr long stall_timeout_s = 60;

struct Request {
  CURLcode transfer = CURLE_OK;
  Byte_vector body;
};
using Request_ptr = std::unique_ptr<Request>;

struct Url_closer {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct Curl_text_closer {
  void operator()(char* text) const { curl_free(text); }
};

// The machine counts as connected when a network interface other than the loopback is up, the
// same rule the Windows connected-state query follows.
bool has_network_interface() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  bool found = false;
  for (ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
    unsigned flags = entry->ifa_flags;
    found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(interfaces);
  if (!found) errno = ENETDOWN;
  return found;
}

// Parses the URL, escapes what a browser would escape, and gives it back in canonical form; empty
// when it is no http or https URL or when its canonical form needs 1024 UTF-16 units or more.
std::string canonicalize_url(const std::u16string& url) {
  std::unique_ptr<CURLU, Url_closer> handle(curl_url());
  if (!handle) return {};
  std::string narrow = utf16_to_ansi(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, narrow.c_str(), CURLU_URLENCODE) != CURLUE_OK) return {};
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return {};
  std::unique_ptr<char, Curl_text_closer> scheme_owner(scheme);
  if (std::string_view(scheme) != "http" && std::string_view(scheme) != "https") return {};
  char* canonical = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &canonical, 0) != CURLUE_OK) return {};
  std::unique_ptr<char, Curl_text_closer> owner(canonical);
  std::string result(canonical);
  return utf8_to_utf16(result).size() < url_buffer_units ? result : std::string();
}

size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<Request*>(user);
  request->body.insert(request->body.end(), data, data + size * count);
  return size * count;
}

// Runs the exchange and checks the status. No answer at all counts as a status that cannot be
// read: it is logged, and there is no request to hand on. Any status but "200" is a failure.
Request_ptr get_session(CURL* session, const std::u16string& url) {
  std::string canonical = canonicalize_url(url);
  if (canonical.empty()) {
    Trace::error(get_session_name, u"InternetCanonicalizeUrl failed for ", url);
    return nullptr;
  }
  auto request = std::make_unique<Request>();
  request->body.reserve(buffer_reserve_bytes);
  curl_easy_setopt(session, CURLOPT_URL, canonical.c_str());
  curl_easy_setopt(session, CURLOPT_REDIR_PROTOCOLS_STR, canonical.starts_with("https:") ? "https" : "http,https");
  curl_easy_setopt(session, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(session, CURLOPT_WRITEDATA, request.get());
  request->transfer = curl_easy_perform(session);

  long status = 0;
  curl_easy_getinfo(session, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) {
    Trace::error(get_session_name, u"HttpQueryInfo failed for ", url);
    return nullptr;
  }
  if (status == 200) return request;
  Trace::error(get_session_name, u"HTTP request failed with error ", std::to_string(status));
  return nullptr;
}

}  // namespace

void File_provider::Session_closer::operator()(void* session) const { curl_easy_cleanup(session); }

File_provider::File_provider() : session_(curl_easy_init()) {
  if (!session_ || !has_network_interface()) {
    Trace::error("Updater::File_provider::File_provider", u"InternetOpen error: ", errno);
    throw std::runtime_error("Failed to open internet connection");
  }
  CURL* session = session_.get();
  curl_easy_setopt(session, CURLOPT_USERAGENT, "WrenquillUpdate");
  curl_easy_setopt(session, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(session, CURLOPT_FOLLOWLOCATION, 1L);
  // The same request header as on Windows; libcurl decodes gzip and deflate bodies alike.
  curl_easy_setopt(session, CURLOPT_ACCEPT_ENCODING, "deflate");
  curl_easy_setopt(session, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
  curl_easy_setopt(session, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(session, CURLOPT_LOW_SPEED_TIME, stall_timeout_s);
  curl_easy_setopt(session, CURLOPT_NOSIGNAL, 1L);
}

File_provider::~File_provider() = default;

bool File_provider::is_connected() { return session_ && has_network_interface(); }

Byte_vector File_provider::download_file_to_buffer(const std::u16string& url) {
  Trace::debug(to_buffer_name);
  Request_ptr request = get_session(session_.get(), url);
  if (!request) throw File_provider_exception("No internet connection.", 1);
  if (request->transfer != CURLE_OK) {
    Trace::error(to_buffer_name, u"InternetReadFile failed with error ", static_cast<int>(request->transfer));
    throw File_provider_exception("InternetReadFile failure.", 7);
  }
  return std::move(request->body);
}

std::int32_t File_provider::download_file(const std::u16string& url, const std::u16string& path) {
  std::error_code ignored;
  std::filesystem::path file_path(path);
  std::filesystem::create_directories(file_path.parent_path(), ignored);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(file_path.c_str(), "wb"), std::fclose);
  if (!file) return download_cannot_create_file;
  Request_ptr request = get_session(session_.get(), url);
  if (!request) return download_no_request;

  std::int32_t result = request->transfer == CURLE_OK ? download_ok : download_read_failed;
  const Byte_vector& body = request->body;
  for (size_t offset = 0; offset < body.size(); offset += file_chunk_bytes) {
    size_t count = std::min(file_chunk_bytes, body.size() - offset);
    if (std::fwrite(body.data() + offset, 1, count, file.get()) != count) result = download_short_write;
  }
  if (std::fflush(file.get()) != 0) result = download_short_write;
  return result;
}

}  // namespace Updater

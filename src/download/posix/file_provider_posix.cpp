// The download provider on libcurl. One easy handle is the session; libcurl runs a whole exchange
// in one call, so a request here is the finished exchange (status and transfer result) whose body
// went, as it arrived, to the download's sink: a byte vector or a file. Redirects are followed up
// to the shared limit (never from HTTPS to plain HTTP), compressed bodies are decoded, and the
// transfer watch's bounds end a download that is too large, stalls or takes too long. Certificates
// and host names are always verified against the system's roots; a test may add one more root
// (test_authorities_variable) but can never remove any or turn the checks off.
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "download/file_provider.h"
#include "download/provider_common.h"
#include "download/transfer_watch.h"
#include "trace/trace.h"

namespace Updater {

namespace {

using namespace Provider;

// Where the body of a 200 answer goes, piece by piece as it arrives.
using Body_sink = std::function<void(const char* data, size_t size)>;

// One download: its bounds, its sink and, once the exchange has run, how it went.
struct Download {
  const char* function;  // the function name of the download's own log lines
  const char* what;      // the body's name in the size-limit line
  Transfer_watch watch;
  Body_sink sink;
  CURL* session = nullptr;
  Transfer_state bound = Transfer_state::going;  // the bound that ended the transfer
  CURLcode transfer = CURLE_OK;
  Download_failure failure = Download_failure::read_failed;  // why, once it failed
  long status = 0;
};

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

// Test hook: a PEM file of certificate authorities trusted in addition to the system's roots, so
// that tests can serve HTTPS from a throwaway authority of their own.
constexpr const char* test_authorities_variable = "WRENQUILL_TEST_CA_FILE";

struct Bio_closer {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// libcurl calls this once it has loaded the system's roots into the connection's store: the
// hook's certificates are added beside them. A file that cannot be read fails the connection
// rather than leaving the test to run against something else.
CURLcode add_test_authorities(CURL*, void* ssl_context, void*) {
  const char* path = std::getenv(test_authorities_variable);
  if (!path) return CURLE_OK;
  std::unique_ptr<BIO, Bio_closer> file(BIO_new_file(path, "r"));
  if (!file) {
    Trace::error(get_session_name, u"Cannot read the certificate authorities of ", std::string(path));
    return CURLE_SSL_CACERT_BADFILE;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  while (X509* authority = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, authority);  // a certificate already there is no error
    X509_free(authority);
  }
  ERR_clear_error();  // the end of the file reads as an error
  return CURLE_OK;
}

// A part of a URL held by a parsed handle; empty when the handle has none.
std::string url_part(CURLU* handle, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, 0) != CURLUE_OK) return {};
  std::unique_ptr<char, Curl_text_closer> owner(text);
  return text;
}

// Parses the URL, escapes what a browser would escape, and gives it back in canonical form; empty
// when it is no http or https URL or when its canonical form needs 1024 UTF-16 units or more.
std::string canonicalize_url(const std::string& narrow) {
  std::unique_ptr<CURLU, Url_closer> handle(curl_url());
  if (!handle) return {};
  if (curl_url_set(handle.get(), CURLUPART_URL, narrow.c_str(), CURLU_URLENCODE) != CURLUE_OK) return {};
  std::string scheme = url_part(handle.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return {};
  std::string result = url_part(handle.get(), CURLUPART_URL);
  return Util::utf8_to_utf16(result).size() < url_buffer_units ? result : std::string();
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The redirect target when the rules allow following it: http or https, never from https to
// plain http; empty otherwise.
std::string allowed_redirect(const std::string& from, const char* location) {
  if (!location) return {};
  std::string target = canonicalize_url(location);
  if (from.starts_with("https:") && !target.starts_with("https:")) return {};
  return target;
}

size_t receive_body(char* data, size_t size, size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  long status = 0;
  curl_easy_getinfo(download->session, CURLINFO_RESPONSE_CODE, &status);
  // A redirect's body is read past (its target is known only once the answer ended); of any
  // other answer but 200 only the status is needed.
  if (status != 200 && !is_redirect(status)) return 0;
  size_t bytes = size * count;
  download->bound = download->watch.add(bytes);
  if (download->bound != Transfer_state::going) return 0;
  if (status == 200) download->sink(data, bytes);
  return bytes;
}

int watch_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* download = static_cast<Download*>(user);
  if (download->bound == Transfer_state::going) download->bound = download->watch.check();
  return download->bound == Transfer_state::going ? 0 : 1;
}

// One exchange with the URL; the status of its answer, 0 when there was none.
long run_exchange(Download& download, const std::string& url) {
  CURL* session = download.session;
  curl_easy_setopt(session, CURLOPT_URL, url.c_str());
  curl_easy_setopt(session, CURLOPT_WRITEFUNCTION, receive_body);
  curl_easy_setopt(session, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(session, CURLOPT_XFERINFOFUNCTION, watch_progress);
  curl_easy_setopt(session, CURLOPT_XFERINFODATA, &download);
  curl_easy_setopt(session, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(session, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(download.watch.time_left().count()));
  download.transfer = curl_easy_perform(session);
  // libcurl's own connect time-out stands for the stall window before the first byte.
  if (download.transfer == CURLE_OPERATION_TIMEDOUT && download.bound == Transfer_state::going) {
    download.bound = download.watch.check();
    if (download.bound == Transfer_state::going) download.bound = Transfer_state::stalled;
  }
  long status = 0;
  curl_easy_getinfo(session, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// What the user is told of an exchange that got no answer or broke off.
Download_failure failure_of_transfer(const Download& download) {
  if (download.bound != Transfer_state::going) return failure_of_bound(download.bound);
  switch (download.transfer) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return Download_failure::not_secure;
    case CURLE_PARTIAL_FILE:
      return Download_failure::cut_short;
    default:
      return Download_failure::unreachable;
  }
}

// Runs the exchange, following up to max_redirects redirects, and checks the status. No answer
// at all counts as a status that cannot be read. A bound that fell is logged under the
// download's own name first. True when the body of a 200 answer went to the sink.
bool get_session(Download& download, const std::u16string& url) {
  std::string current = canonicalize_url(Util::utf16_to_ansi(url));
  if (current.empty()) {
    Trace::error(get_session_name, u"InternetCanonicalizeUrl failed for ", url);
    download.failure = Download_failure::bad_address;
    return false;
  }
  long status = run_exchange(download, current);
  for (int redirects = 0; is_redirect(status) && download.bound == Transfer_state::going; ++redirects) {
    char* location = nullptr;
    curl_easy_getinfo(download.session, CURLINFO_REDIRECT_URL, &location);
    std::string next = redirects < max_redirects ? allowed_redirect(current, location) : std::string();
    if (next.empty()) {
      Trace::error(get_session_name, u"Redirect not followed to ", std::string(location ? location : ""));
      download.failure = Download_failure::redirect_refused;
      break;
    }
    current = next;
    status = run_exchange(download, current);
  }
  if (download.bound != Transfer_state::going) {
    Trace::error(download.function, download.watch.describe(download.bound, download.what));
  }
  if (status == 0) {
    Trace::error(get_session_name, u"HttpQueryInfo failed for ", url);
    download.failure = failure_of_transfer(download);
    return false;
  }
  if (status == 200) return true;
  Trace::error(get_session_name, u"HTTP request failed with error ", std::to_string(status));
  if (download.bound != Transfer_state::going) {
    download.failure = failure_of_bound(download.bound);
  } else if (download.failure != Download_failure::redirect_refused) {
    download.failure = Download_failure::http_status;
  }
  download.status = status;
  return false;
}

constexpr const char* to_file_name = "Updater::File_provider::download_file";

}  // namespace

void File_provider::Session_closer::operator()(void* session) const { curl_easy_cleanup(session); }

File_provider::File_provider() : session_(curl_easy_init()) {
  if (!session_) {
    Trace::error("Updater::File_provider::File_provider", u"InternetOpen error: ", errno);
    throw File_provider_exception("Failed to open internet connection", 0, Download_failure::no_connection);
  }
  // As on Windows, a machine that seems to have no network is only logged: the request decides.
  if (!has_network_interface()) {
    Trace::warning("Updater::File_provider::File_provider", u"No network interface is up");
  }
  decoding_ = true;
  CURL* session = session_.get();
  curl_easy_setopt(session, CURLOPT_USERAGENT, "WrenquillUpdate");
  curl_easy_setopt(session, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one exchange at a time, under the shared rules.
  curl_easy_setopt(session, CURLOPT_FOLLOWLOCATION, 0L);
  // The same request header as on Windows: gzip alone, whose format every server and client agree
  // on. libcurl decodes what it knows also when unasked (deflate among it) and fails the transfer on
  // a coding it does not know, so no body is read in a coding it cannot undo.
  curl_easy_setopt(session, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(session, CURLOPT_NOSIGNAL, 1L);
  const char* authorities = std::getenv(test_authorities_variable);
  if (authorities && *authorities &&
      curl_easy_setopt(session, CURLOPT_SSL_CTX_FUNCTION, add_test_authorities) != CURLE_OK) {
    Trace::warning("Updater::File_provider::File_provider", u"libcurl cannot add the authorities of ",
                   std::string(authorities));
  }
}

File_provider::~File_provider() = default;

bool File_provider::is_connected() { return session_ && has_network_interface(); }

Util::Byte_vector File_provider::download_file_to_buffer(const std::u16string& url) {
  Trace::debug(to_buffer_name);
  Util::Byte_vector body;
  body.reserve(buffer_reserve_bytes);
  Download download{to_buffer_name, "Package", Transfer_watch(effective_limits(package_limits)),
                    [&body](const char* data, size_t size) { body.insert(body.end(), data, data + size); },
                    session_.get()};
  if (!get_session(download, url)) {
    throw File_provider_exception("No internet connection.", 1, download.failure, download.status);
  }
  if (download.transfer != CURLE_OK) {
    if (download.bound == Transfer_state::going) {
      Trace::error(to_buffer_name, u"InternetReadFile failed with error ", static_cast<int>(download.transfer));
    }
    Download_failure failure = failure_of_transfer(download);
    throw File_provider_exception("InternetReadFile failure.", 7,
                                  failure == Download_failure::unreachable ? Download_failure::read_failed : failure);
  }
  return body;
}

std::int32_t File_provider::download_file(const std::u16string& url, const std::u16string& path) {
  std::error_code ignored;
  std::filesystem::path file_path(path);
  std::filesystem::create_directories(file_path.parent_path(), ignored);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(file_path.c_str(), "wb"), std::fclose);
  if (!file) return download_cannot_create_file;

  bool short_write = false;
  Download download{to_file_name, "File", Transfer_watch(effective_limits(file_limits)),
                    [&](const char* data, size_t size) {
                      for (size_t offset = 0; offset < size; offset += file_chunk_bytes) {
                        size_t count = std::min<size_t>(file_chunk_bytes, size - offset);
                        short_write |= std::fwrite(data + offset, 1, count, file.get()) != count;
                      }
                    },
                    session_.get()};
  if (!get_session(download, url)) return download_no_request;
  short_write |= std::fflush(file.get()) != 0;
  // A failed read ends the transfer, so it is the last error when there is one.
  if (download.transfer != CURLE_OK) return download_read_failed;
  return short_write ? download_short_write : download_ok;
}

}  // namespace Updater

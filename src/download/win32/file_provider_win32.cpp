// The download provider on WinINet: the system's proxy settings, WinINet's own decoding of
// compressed bodies (whose decoded bytes the limits count), and a request per download whose body is
// read as it arrives. Redirects are
// followed here, one request at a time, under the shared rules; before each blocking call the
// connect, send and receive time-outs are set to what the transfer watch leaves, so no call waits
// past a bound.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "download/file_provider.h"
#include "download/provider_common.h"
#include "download/transfer_watch.h"
#include "platform/win32/handles.h"
#include "trace/trace.h"

namespace Updater {

namespace {

using namespace Provider;
using Platform::Win32::wide;
constexpr DWORD open_url_flags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_RESYNCHRONIZE | INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_NEED_FILE;
static_assert(open_url_flags == 0x80000C10);
constexpr const char* to_file_name = "Updater::File_provider::download_file";

std::u16string_view view(const wchar_t* text, size_t length) {
  return {reinterpret_cast<const char16_t*>(text), length};
}

using Request = Platform::Win32::Unique_internet_handle;

// One download: the function name and body name of its own log lines, and its bounds.
struct Download {
  const char* function;
  const char* what;
  Transfer_watch watch;
  bool decoding = false;                         // WinINet decodes compressed bodies
  Transfer_state bound = Transfer_state::going;  // the bound that ended the download
  DWORD query_error = 0;                         // the error of a failed availability query
  Download_failure failure = Download_failure::read_failed;  // why, once it failed
  long status = 0;
};

// What the user is told of a request that got no answer: a bound, a certificate, or no server.
Download_failure failure_of_open(const Download& download, DWORD error) {
  if (download.bound != Transfer_state::going) return failure_of_bound(download.bound);
  if (error >= ERROR_INTERNET_SEC_CERT_DATE_INVALID && error <= ERROR_INTERNET_SEC_CERT_CN_INVALID) {
    return Download_failure::not_secure;
  }
  switch (error) {
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:  // also Wine's answer to an issuer it cannot find
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return Download_failure::not_secure;
    default:
      return Download_failure::unreachable;
  }
}

// Logs the bound that fell; a WinINet time-out before the watch sees one is the stall window
// running out (the waits never exceed what the watch leaves).
void end_on_bound(Download& download, Transfer_state state) {
  download.bound = state == Transfer_state::going ? Transfer_state::stalled : state;
  Trace::error(download.function, download.watch.describe(download.bound, download.what));
}

void bound_waits(HINTERNET handle, const Transfer_watch& watch) {
  DWORD wait_ms = static_cast<DWORD>(std::max<long long>(1, watch.time_left().count()));
  for (DWORD option :
       {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    InternetSetOptionW(handle, option, &wait_ms, sizeof(wait_ms));
  }
}

bool is_redirect(std::u16string_view status) {
  return status == u"301" || status == u"302" || status == u"303" || status == u"307" || status == u"308";
}

bool has_scheme(std::u16string_view url, std::u16string_view scheme) {
  if (url.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    if (std::towlower(url[i]) != scheme[i]) return false;
  }
  return true;
}

// The target of a redirect answer when the rules allow following it: http or https, never from
// https to plain http; empty otherwise.
std::u16string allowed_redirect(HINTERNET request, const std::u16string& from) {
  wchar_t location[url_buffer_units];
  DWORD location_bytes = sizeof(location);
  DWORD index = 0;
  if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location, &location_bytes, &index)) return {};
  wchar_t target[url_buffer_units];
  DWORD length = url_buffer_units;
  if (!InternetCombineUrlW(wide(from), location, target, &length, ICU_BROWSER_MODE)) return {};
  std::u16string next(view(target, length));
  bool secure = has_scheme(next, u"https://");
  if (!secure && (has_scheme(from, u"https://") || !has_scheme(next, u"http://"))) return {};
  return next;
}

// True, after an ERR line, when the body comes in a coding that WinINet does not decode: reading it
// as plain bytes would misread it. Only gzip is asked for; deflate, sent unasked by some servers, is
// decoded by WinINet or fails the read, and every other coding is refused here.
bool undecoded_coding(HINTERNET request, const Download& download) {
  // Asked by name: Wine 8 answers HTTP_QUERY_CONTENT_ENCODING with another header's value.
  wchar_t coding[64] = L"Content-Encoding";
  DWORD size = sizeof(coding);
  DWORD index = 0;
  if (!HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, coding, &size, &index)) return false;
  std::u16string name(view(coding, size / sizeof(wchar_t)));
  for (char16_t& c : name) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  if (name == u"identity" || name == u"gzip" || name == u"x-gzip" || name == u"deflate") return false;
  Trace::error(download.function, u"Content-Encoding not decoded: ", name);
  return true;
}

// Opens the URL, follows up to max_redirects redirects, and checks the status. A status that
// cannot be read is logged and the request is handed on regardless (it may still deliver a
// body); any status but "200" closes it.
Request get_session(HINTERNET session, const std::u16string& url, Download& download) {
  wchar_t canonical[url_buffer_units];
  DWORD length = url_buffer_units;
  if (!InternetCanonicalizeUrlW(wide(url), canonical, &length, ICU_BROWSER_MODE)) {
    Trace::error(get_session_name, u"InternetCanonicalizeUrl failed for ", url);
    download.failure = Download_failure::bad_address;
    return {};
  }
  std::u16string current(view(canonical, length));
  for (int redirects = 0;; ++redirects) {
    bound_waits(session, download.watch);
    Request request(InternetOpenUrlW(session, wide(current), L"Accept-Encoding: gzip\r\n", static_cast<DWORD>(-1),
                                     open_url_flags | INTERNET_FLAG_NO_AUTO_REDIRECT, 0));
    DWORD open_error = request ? 0 : GetLastError();
    if (open_error == ERROR_INTERNET_TIMEOUT) end_on_bound(download, download.watch.check());
    wchar_t status[128];
    DWORD status_bytes = sizeof(status);
    DWORD index = 0;
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE, status, &status_bytes, &index)) {
      Trace::error(get_session_name, u"HttpQueryInfo failed for ", url);
      if (open_error != 0) Trace::error(get_session_name, u"InternetOpenUrl failed with error ", open_error);
      download.failure = failure_of_open(download, open_error);
      return request;
    }
    std::u16string_view status_text = view(status, status_bytes / sizeof(wchar_t));
    if (status_text == u"200") {
      if (!undecoded_coding(request.get(), download)) return request;
      download.failure = Download_failure::read_failed;
      return {};
    }
    if (is_redirect(status_text)) {
      std::u16string next = redirects < max_redirects ? allowed_redirect(request.get(), current) : std::u16string();
      if (!next.empty()) {
        current = std::move(next);
        continue;
      }
      Trace::error(get_session_name, u"Redirect not followed from ", current);
      download.failure = Download_failure::redirect_refused;
    } else {
      download.failure = Download_failure::http_status;
      download.status = std::wcstol(status, nullptr, 10);
    }
    Trace::error(get_session_name, u"HTTP request failed with error ", status_text);
    return {};
  }
}

// Waits for the next bytes of the body, no longer than the bounds allow: the number available
// (0 at its end), or nothing when the query failed or a bound fell (then logged).
std::optional<DWORD> next_available(HINTERNET request, Download& download) {
  bound_waits(request, download.watch);
  DWORD available = 0;
  if (InternetQueryDataAvailable(request, &available, 0, 0)) {
    if (available > download.watch.room()) {
      end_on_bound(download, Transfer_state::too_large);
      return std::nullopt;
    }
    return available;
  }
  // A body that ends before its announced length (a dropped connection) fails the query.
  download.query_error = GetLastError();
  if (download.query_error == ERROR_INTERNET_TIMEOUT) end_on_bound(download, download.watch.check());
  return std::nullopt;
}

// The length the answer announced for a body that arrives as sent (without a content coding that
// WinINet left undecoded); nothing when there is none.
std::optional<std::uint64_t> announced_length(HINTERNET request) {
  wchar_t coding[64];
  DWORD size = sizeof(coding);
  DWORD index = 0;
  if (HttpQueryInfoW(request, HTTP_QUERY_CONTENT_ENCODING, coding, &size, &index) ||
      GetLastError() != ERROR_HTTP_HEADER_NOT_FOUND) {
    return std::nullopt;
  }
  DWORD length = 0;
  size = sizeof(length);
  index = 0;
  if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, &index)) {
    return std::nullopt;
  }
  return length;
}

// What a gzip or deflate coding can add to a body that does not compress: its header and trailer
// (with room for a file name) and deflate's stored blocks (5 bytes per 64 KiB).
std::uint64_t most_coding_adds(std::uint64_t decoded) { return 1024 + decoded / 1024; }

// True, after an ERR line, when the body ended before its announced length: a dropped connection
// that WinINet reports as the end of the body. When WinINet decodes, it removes the answer's
// Content-Encoding but not its Content-Length, which then counts the compressed bytes: a decoded
// body may be shorter than that, though never by more than a coding can add.
bool cut_short(HINTERNET request, const Download& download) {
  std::optional<std::uint64_t> length = announced_length(request);
  std::uint64_t received = download.watch.received();
  if (!length || received >= *length) return false;
  if (download.decoding && received + most_coding_adds(received) >= *length) return false;
  Trace::error(download.function, u"Body cut short: ", received, u" of ", *length, u" bytes");
  return true;
}

// Counts bytes that were read; false when that made a bound fall (then logged).
bool count_read(Download& download, DWORD read) {
  Transfer_state state = download.watch.add(read);
  if (state == Transfer_state::going) return true;
  end_on_bound(download, state);
  return false;
}

}  // namespace

void File_provider::Session_closer::operator()(void* session) const {
  Platform::Win32::Internet_handle_traits::release(session);
}

File_provider::File_provider()
    : session_(InternetOpenW(L"WrenquillUpdate", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {
  if (!session_) {
    Trace::error("Updater::File_provider::File_provider", u"InternetOpen error: ", GetLastError());
    throw File_provider_exception("Failed to open internet connection", 0, Download_failure::no_connection);
  }
  // The connected state is only a hint: behind a VPN or some proxies it reports no connection on a
  // machine that has one, so the request is tried regardless and fails on its own if it must.
  DWORD state = 0;
  if (!InternetGetConnectedState(&state, 0)) {
    Trace::warning("Updater::File_provider::File_provider", u"InternetGetConnectedState reports no connection");
  }
  // The option takes a BOOL; WinINet refuses any other size (and then decodes nothing).
  BOOL decode = TRUE;
  decoding_ = InternetSetOptionW(session_.get(), INTERNET_OPTION_HTTP_DECODING, &decode, sizeof(decode)) != FALSE;
  if (!decoding_) {
    Trace::error("Updater::File_provider::File_provider", u"HTTP decoding not available: ", GetLastError());
  }
}

File_provider::~File_provider() = default;

bool File_provider::is_connected() {
  if (!session_) return false;
  DWORD state = 0;
  return InternetGetConnectedState(&state, 0) != FALSE;
}

Util::Byte_vector File_provider::download_file_to_buffer(const std::u16string& url) {
  Trace::debug(to_buffer_name);
  Util::Byte_vector body;
  Download download{to_buffer_name, "Package", Transfer_watch(effective_limits(package_limits)), decoding_};
  Request request = get_session(session_.get(), url, download);
  if (!request) throw File_provider_exception("No internet connection.", 1, download.failure, download.status);
  body.reserve(buffer_reserve_bytes);
  while (std::optional<DWORD> available = next_available(request.get(), download)) {
    if (*available == 0) break;
    size_t old_size = body.size();
    body.resize(old_size + *available);
    DWORD read = 0;
    if (!InternetReadFile(request.get(), body.data() + old_size, *available, &read)) {
      Trace::error(to_buffer_name, u"InternetReadFile failed with error ", GetLastError());
      throw File_provider_exception("InternetReadFile failure.", 7, Download_failure::read_failed);
    }
    body.resize(old_size + read);
    if (!count_read(download, read)) break;
  }
  if (download.bound != Transfer_state::going) {
    throw File_provider_exception("InternetReadFile failure.", 7, failure_of_bound(download.bound));
  }
  if (download.query_error != 0) {
    Trace::error(to_buffer_name, u"InternetReadFile failed with error ", download.query_error);
    throw File_provider_exception("InternetReadFile failure.", 7, Download_failure::cut_short);
  }
  if (cut_short(request.get(), download)) {
    throw File_provider_exception("InternetReadFile failure.", 7, Download_failure::cut_short);
  }
  return body;
}

std::int32_t File_provider::download_file(const std::u16string& url, const std::u16string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  Platform::Win32::Unique_file_handle file(CreateFileW(wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return download_cannot_create_file;
  Download download{to_file_name, "File", Transfer_watch(effective_limits(file_limits)), decoding_};
  Request request = get_session(session_.get(), url, download);
  if (!request) return download_no_request;

  std::int32_t result = download_ok;
  BYTE chunk[file_chunk_bytes];
  while (std::optional<DWORD> available = next_available(request.get(), download)) {
    if (*available == 0) break;
    DWORD read = 0;
    if (!InternetReadFile(request.get(), chunk, std::min(*available, file_chunk_bytes), &read)) {
      result = download_read_failed;
      continue;
    }
    if (read == 0) continue;
    DWORD written = 0;
    if (!WriteFile(file.get(), chunk, read, &written, nullptr) || written != read) result = download_short_write;
    if (!count_read(download, read)) break;
  }
  bool complete = download.bound == Transfer_state::going && download.query_error == 0;
  return complete && !cut_short(request.get(), download) ? result : download_read_failed;
}

}  // namespace Updater

// The download provider on WinINet: the system's proxy settings, WinINet's own decoding of
// compressed bodies, and a request per download that is read by polling for available data.
#include <windows.h>
#include <wininet.h>

#include <filesystem>
#include <string_view>

#include "platform/win32/handles.h"
#include "trace/trace.h"
#include "updater/file_provider.h"
#include "updater/provider_common.h"

// Downloads over WinINet, either into memory or into a file. The constructor opens one session,
// and each download opens its own request on it through get_session, which canonicalizes the
// address and checks the HTTP status. Both downloads then ask how much data is available, read
// that much and repeat until none is left. The buffer version reports failure by throwing, the
// file version by a result code.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace Updater {

namespace {

using namespace Provider;
constexpr DWORD open_url_flags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_RESYNCHRONIZE | INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_NEED_FILE;
// The flags are 0x80000000, 0x800, 0x400 and 0x10, which add up to 0x80000C10; a change to the set
// stops the build here.
static_assert(open_url_flags == 0x80000C10);

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

struct Internet_closer {
  void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};
using Request = std::unique_ptr<void, Internet_closer>;

// Opens the URL and checks the status. A status that cannot be read is logged and the request is
// handed on regardless (it may still deliver a body); any status but "200" closes it.
Request get_session(HINTERNET session, const std::u16string& url) {
  wchar_t canonical[url_buffer_units];
  DWORD length = url_buffer_units;
  // The length goes in as the buffer's capacity in characters, so an address whose canonical form
  // does not fit fails here and no request is opened.
  if (!InternetCanonicalizeUrlW(wide(url), canonical, &length, ICU_BROWSER_MODE)) {
    Trace::error(get_session_name, u"InternetCanonicalizeUrl failed for ", url);
    return {};
  }
  // The length -1 tells WinINet to measure the zero-terminated header itself. If the open fails,
  // the handle is null, the status query below fails too, and the callers receive an empty
  // request.
  Request request(InternetOpenUrlW(session, canonical, L"Accept-Encoding: deflate\n", static_cast<DWORD>(-1),
                                   open_url_flags, 0));
  wchar_t status[128];
  DWORD status_bytes = sizeof(status);
  DWORD index = 0;
  if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE, status, &status_bytes, &index)) {
    Trace::error(get_session_name, u"HttpQueryInfo failed for ", url);
    return request;
  }
  // On success the size is in bytes without the terminator: "200" comes back as 6 bytes, giving 3
  // characters.
  std::u16string_view status_text(reinterpret_cast<const char16_t*>(status), status_bytes / sizeof(wchar_t));
  if (status_text == u"200") return request;
  Trace::error(get_session_name, u"HTTP request failed with error ", status_text);
  return {};
}

}  // namespace

void File_provider::Session_closer::operator()(void* session) const { InternetCloseHandle(session); }

File_provider::File_provider()
    : session_(InternetOpenW(L"WrenquillUpdate", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {
  DWORD state = 0;
  if (!session_ || !InternetGetConnectedState(&state, 0)) {
    Trace::error("Updater::File_provider::File_provider", u"InternetOpen error: ", GetLastError());
    throw std::runtime_error("Failed to open internet connection");
  }
  BYTE decode = 1;
  // Set on the session, so the requests opened from it later inherit the decoding that the deflate
  // header in get_session calls for.
  InternetSetOptionW(session_.get(), INTERNET_OPTION_HTTP_DECODING, &decode, 1);
}

File_provider::~File_provider() = default;

bool File_provider::is_connected() {
  if (!session_) return false;
  DWORD state = 0;
  return InternetGetConnectedState(&state, 0) != FALSE;
}

Byte_vector File_provider::download_file_to_buffer(const std::u16string& url) {
  Trace::debug(to_buffer_name);
  Byte_vector body;
  Request request = get_session(session_.get(), url);
  if (!request) throw File_provider_exception("No internet connection.", 1);
  body.reserve(buffer_reserve_bytes);
  Sleep(10);
  DWORD available = 0;
  while (InternetQueryDataAvailable(request.get(), &available, 0, 0) && available != 0) {
    size_t old_size = body.size();
    // The body grows by what is available, the read fills the new tail, and the second resize
    // drops what was not filled: with 100 bytes held, 50 available and 30 read, it goes to 150 and
    // back to 130.
    body.resize(old_size + available);
    DWORD read = 0;
    if (!InternetReadFile(request.get(), body.data() + old_size, available, &read)) {
      Trace::error(to_buffer_name, u"InternetReadFile failed with error ", GetLastError());
      throw File_provider_exception("InternetReadFile failure.", 7);
    }
    body.resize(old_size + read);
    Sleep(10);
  }
  return body;
}

std::int32_t File_provider::download_file(const std::u16string& url, const std::u16string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // The file is created before the request is opened, so an existing file is already emptied when
  // download_no_request is returned. A directory that could not be made shows up here as a failed
  // open.
  Platform::Win32::Unique_file_handle file(CreateFileW(wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return download_cannot_create_file;
  Request request = get_session(session_.get(), url);
  if (!request) return download_no_request;

  std::int32_t result = download_ok;
  Sleep(10);
  BYTE chunk[file_chunk_bytes];
  DWORD available = 0;
  while (InternetQueryDataAvailable(request.get(), &available, 0, 0) && available != 0) {
    DWORD read = 0;
    // A read is capped at the chunk's size; whatever remains is reported again by the next query.
    if (!InternetReadFile(request.get(), chunk, std::min(available, file_chunk_bytes), &read)) {
      result = download_read_failed;
      continue;
    }
    if (read == 0) continue;
    DWORD written = 0;
    // A short write does not end the loop, and no later success sets the result back to
    // download_ok.
    if (!WriteFile(file.get(), chunk, read, &written, nullptr) || written != read) result = download_short_write;
  }
  return result;
}

}  // namespace Updater

// The download provider: fetches one URL over HTTP or HTTPS, synchronously on the calling thread,
// into memory or into a file. Windows uses WinINet (win32/); the host build runs the same contract
// on libcurl (posix/): the same status rule (only "200" is a success), the same result codes,
// exceptions and log lines, the same bounds (transfer_watch.h), and compressed bodies arrive
// decoded.
//
// A provider is made for one download and destroyed right after it; its session lives exactly as
// long as the provider, and every download opens and closes its own request.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "util/encodings.h"
#include "util/outcome.h"

namespace Updater {

// Why a download failed, in the terms the user is told.
enum class Download_failure {
  no_connection,     // no session: the machine reports no network
  bad_address,       // the URL cannot be used
  unreachable,       // no answer from the server
  not_secure,        // the server's certificate or secure connection could not be verified
  http_status,       // an answer other than 200 (status() holds it)
  redirect_refused,  // a redirect the rules do not follow (to http from https, too many, elsewhere)
  too_large,
  stalled,
  too_long,
  cut_short,    // the body ended before its announced length
  read_failed,  // the transfer broke off
};

// Raised by download_file_to_buffer (and, with code 0, by a provider that cannot open its
// session). Codes in use: 1 "No internet connection." (no request could be opened: bad URL, no
// answer, a status other than 200, a redirect not followed) and 7 "InternetReadFile failure." (a
// failed read, a body cut short, or a bound of the download that fell: see transfer_watch.h).
class File_provider_exception : public std::runtime_error {
 public:
  File_provider_exception(const std::string& message, std::int32_t code,
                          Download_failure failure = Download_failure::read_failed, long status = 0)
      : std::runtime_error(message), code_(code), failure_(failure), status_(status) {}
  std::int32_t code() const { return code_; }
  Download_failure failure() const { return failure_; }
  long status() const { return status_; }  // the HTTP status of an http_status failure

 private:
  std::int32_t code_;
  Download_failure failure_;
  long status_;
};

// Result codes of download_file.
enum Download_result : std::int32_t {
  download_ok = 0,
  download_no_request = 2,
  download_cannot_create_file = 5,
  download_short_write = 6,
  download_read_failed = 7,  // also a body cut short or a bound of the download that fell
};

// What a download provider offers; File_provider below is its one implementation in each build.
class File_provider_base {
 public:
  virtual ~File_provider_base() = default;
  virtual bool is_connected() = 0;
  // One of the Download_result codes; an existing file is emptied first.
  virtual std::int32_t download_file(const std::u16string& url, const std::u16string& path) = 0;
  // The response body; throws File_provider_exception.
  virtual Util::Byte_vector download_file_to_buffer(const std::u16string& url) = 0;
};

class File_provider final : public File_provider_base {
 public:
  // Opens the session; throws File_provider_exception("Failed to open internet connection", 0,
  // no_connection) when there is none. A machine that reports no network connection is logged and
  // tried all the same (the report is wrong behind some VPNs and proxies).
  File_provider();
  File_provider(const File_provider&) = delete;
  File_provider& operator=(const File_provider&) = delete;
  ~File_provider() override;

  bool is_connected() override;
  std::int32_t download_file(const std::u16string& url, const std::u16string& path) override;
  Util::Byte_vector download_file_to_buffer(const std::u16string& url) override;

 private:
  // Closes the platform's session handle (a WinINet internet handle, a libcurl easy handle).
  struct Session_closer {
    void operator()(void* session) const;
  };
  std::unique_ptr<void, Session_closer> session_;
  bool decoding_ = false;  // compressed bodies arrive decoded (WinINet accepted the option; libcurl always)
};

// Downloads the URL into memory with a provider of its own and gives the body; the provider's
// exceptions reach the caller.
Util::Byte_vector download_body(const std::u16string& url);

}  // namespace Updater

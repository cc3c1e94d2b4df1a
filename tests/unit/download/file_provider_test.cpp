// The host download provider against a local server: bodies (plain, empty, gzip, deflate), the
// status rule, the result codes and exceptions, the request it sends and its exact log lines; the
// bounds of a download (size, stall, whole time, redirects) and the transfer watch behind them.
#include "download/file_provider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "download/transfer_watch.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "trace/trace.h"
#include "util/encodings.h"

namespace Updater {

namespace {

using Test_support::Http_response;
using Test_support::Recording_http_server;

// Prefix of the lines logged while a request is being set up. Cases that prepend it also pin the
// level and the reporting function; those that leave it out match on the message alone.
constexpr const char* session_tag = "ERR\t[Updater::`anonymous-namespace'::get_session]  ";

std::u16string wide(const std::string& text) { return Util::utf8_to_utf16(text); }
std::string text(const Util::Byte_vector& bytes) { return std::string(bytes.begin(), bytes.end()); }

// GoogleTest builds a new fixture for each test, so every test starts with its own server, no
// routes set and no requests recorded.
class FileProvider : public ::testing::Test {
 protected:
  void SetUp() override { Trace::enable_log(); }
  // Flushes before reading, so that lines still buffered reach the file first. The file is read in
  // binary mode, which keeps the "\r\n" endings that the expected lines contain.
  static std::string log_text() {
    Trace::flush_log();
    return Test_support::read_file(std::filesystem::path(Trace::log_file_path()));
  }
  Recording_http_server server_;
};

TEST_F(FileProvider, DownloadsIntoMemory) {
  const std::string body(70000, 'x');
  struct Case {
    const char* what;
    Http_response response;
    std::string expected;
  };
  // The response holds the status, the body as sent and its content coding; expected holds the
  // body after decoding. An empty body with status 200 is a success and gives an empty buffer, not
  // an exception.
  const Case cases[] = {
      {"plain", {200, "[1,2]"}, "[1,2]"},
      {"empty", {200, ""}, ""},
      {"larger than one read", {200, body}, body},
      {"gzip", {200, Test_support::gzip("[\"zipped\"]"), "gzip"}, "[\"zipped\"]"},
      {"deflate", {200, Test_support::http_deflate("[\"deflated\"]"), "deflate"}, "[\"deflated\"]"},
  };
  // The same path is given a new response for each case, so the server ends up with one recorded
  // request per case for the header checks below.
  for (const auto& c : cases) {
    server_.set("/p", c.response);
    Updater::File_provider provider;
    EXPECT_EQ(text(provider.download_file_to_buffer(wide(server_.url("/p")))), c.expected) << c.what;
  }
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.accept_encoding, "gzip");  // only gzip is asked for; deflate sent unasked is decoded
    EXPECT_EQ(request.user_agent, "WrenquillUpdate");
  }
  // The line end follows the closing bracket directly: this debug line consists of the function
  // tag with no message after it.
  EXPECT_NE(log_text().find("\tDBG\t[Updater::File_provider::download_file_to_buffer]\r\n"), std::string::npos);
}

TEST_F(FileProvider, FailuresRaiseCodedExceptionsAndLogTheCause) {
  // Filled from a server that is destroyed at the end of the inner scope, so the URL is well
  // formed but its server is gone by the time it is requested.
  std::string refused_url;
  {
    Recording_http_server gone;
    refused_url = gone.url("/p.json");
  }
  server_.set("/missing", {404, "nope"});
  server_.set("/broken", {500, "oops"});
  server_.set("/cut", {200, std::string(5000, 'a'), "", true});
  server_.set("/unknown-coding", {200, "[1]", "x-unknown"});
  const std::string long_url = server_.url("/" + std::string(1100, 'a'));
  struct Case {
    std::string url;
    std::int32_t code;
    std::string message;
    std::string log_line;
  };
  // Code 1 covers whatever fails before a body is accepted: a bad URL, no server, an error status.
  // Code 7 means that the body was being read when it failed. The log line tells apart causes that
  // share a code.
  const Case cases[] = {
      {server_.url("/missing"), 1, "No internet connection.",
       std::string(session_tag) + "HTTP request failed with error 404\r\n"},
      {server_.url("/broken"), 1, "No internet connection.",
       std::string(session_tag) + "HTTP request failed with error 500\r\n"},
      {refused_url, 1, "No internet connection.",
       std::string(session_tag) + "HttpQueryInfo failed for " + refused_url + "\r\n"},
      {"not a url", 1, "No internet connection.",
       std::string(session_tag) + "InternetCanonicalizeUrl failed for not a url\r\n"},
      {"file:///etc/passwd", 1, "No internet connection.", "InternetCanonicalizeUrl failed for file:///etc/passwd\r\n"},
      {long_url, 1, "No internet connection.", "InternetCanonicalizeUrl failed for " + long_url + "\r\n"},
      // A coding the provider cannot undo is refused, never read as plain bytes.
      {server_.url("/unknown-coding"), 7, "InternetReadFile failure.",
       "ERR\t[Updater::File_provider::download_file_to_buffer]  InternetReadFile failed with error 61\r\n"},
      {server_.url("/cut"), 7, "InternetReadFile failure.",
       "ERR\t[Updater::File_provider::download_file_to_buffer]  InternetReadFile failed with error 18\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 60));
    // Restarts the log for each case, so that a line written by an earlier case cannot satisfy
    // this one's search.
    Trace::enable_log();
    Updater::File_provider provider;
    // Keeps a copy of the exception beyond the catch block. It stays empty when nothing is thrown,
    // which the ASSERT below turns into a failure before the optional is dereferenced.
    std::optional<Updater::File_provider_exception> caught;
    try {
      provider.download_file_to_buffer(wide(c.url));
    } catch (const Updater::File_provider_exception& error) {
      caught = error;
    }
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->code(), c.code);
    EXPECT_STREQ(caught->what(), c.message.c_str());
    EXPECT_NE(log_text().find(c.log_line), std::string::npos) << log_text();
  }
}

TEST_F(FileProvider, DownloadsIntoAFile) {
  Test_support::Temp_dir dir;
  const std::string body(40000, 'b');
  server_.set("/file", {200, body});
  server_.set("/missing", {404, "not this"});
  server_.set("/cut", {200, "first part", "", true});
  // A plain file where the last case needs a folder: "blocker/x.bin" cannot be created because
  // "blocker" is not a directory.
  Test_support::write_file(dir / "blocker", "a file, not a folder");
  struct Case {
    const char* what;
    std::string path;
    std::string relative;
    std::int32_t result;
    std::optional<std::string> content;  // nothing: no file is left
  };
  // The target is opened before the outcome of the request is known, which is why a 404 costs the
  // old content of existing.bin, and why a body that breaks off leaves its first part on disk
  // together with an error result.
  const Case cases[] = {
      {"whole body, folders created", "/file", "new/sub/a.bin", Updater::download_ok, body},
      {"status 404 leaves the emptied file", "/missing", "existing.bin", Updater::download_no_request, ""},
      {"failed read keeps what arrived", "/cut", "cut.bin", Updater::download_read_failed, "first part"},
      {"file cannot be created", "/file", "blocker/x.bin", Updater::download_cannot_create_file, std::nullopt},
  };
  // Must be written before the loop: the 404 case expects this text to be gone afterwards.
  Test_support::write_file(dir / "existing.bin", "old content");
  for (const auto& c : cases) {
    Updater::File_provider provider;
    auto target = dir / c.relative;
    EXPECT_EQ(provider.download_file(wide(server_.url(c.path)), Test_support::u16(target)), c.result) << c.what;
    if (c.content) {
      EXPECT_EQ(Test_support::read_file(target), *c.content) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
    }
  }
}

TEST_F(FileProvider, IsConnectedOnThisMachine) {
  Updater::File_provider provider;
  EXPECT_TRUE(provider.is_connected());
}

using namespace std::chrono_literals;
using Updater::Transfer_state;

// Sets the test hook of the download limits for the length of a scope.
class Limits_hook {
 public:
  // The environment belongs to the whole process, and the destructor unsets the variable instead
  // of restoring an earlier value, so two hooks must not overlap. An empty value leaves the
  // built-in limits in force.
  explicit Limits_hook(const std::string& value) { setenv("WRENQUILL_TEST_DOWNLOAD_LIMITS", value.c_str(), 1); }
  Limits_hook(const Limits_hook&) = delete;
  Limits_hook& operator=(const Limits_hook&) = delete;
  ~Limits_hook() { unsetenv("WRENQUILL_TEST_DOWNLOAD_LIMITS"); }
};

// The watch is handed every time point as an argument, so these bounds of up to two minutes are
// tested to the millisecond without waiting.
TEST(TransferWatch, BoundsFallAtTheirMoments) {
  // In order: most bytes allowed, time for the whole download, stall window, and the bytes that
  // must arrive within a window.
  const Updater::Download_limits limits{1000, 120s, 30s, 1024};
  const auto t0 = Updater::Watch_clock::time_point{};
  struct Arrival {
    std::chrono::milliseconds at;
    std::uint64_t bytes;
  };
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
    std::chrono::milliseconds checked_at;
    Transfer_state expected;
  };
  // The trickle adds up to 80 bytes, far below the 1024 a window needs. The steady one brings 40 *
  // 30 = 1200 bytes in 30 s, just enough to keep going.
  std::vector<Arrival> trickle, steady;
  for (int second = 0; second < 40; ++second) trickle.push_back({second * 1000ms, 2});
  for (int second = 0; second < 110; ++second) steady.push_back({second * 1000ms, 40});
  // A size limit of 1 GiB, out of reach of these arrivals, so that only the two time bounds can
  // end a case.
  const Updater::Download_limits roomy{1ull << 30, 120s, 30s, 1024};
  // Each bound takes effect at its exact moment: a burst of 1024 bytes at 1 s is enough to restart
  // the window, so 30999 ms is still going and 31000 ms is stalled.
  const Case cases[] = {
      {"nothing yet, just before the window", {}, 29999ms, Transfer_state::going},
      {"nothing in the first window", {}, 30000ms, Transfer_state::stalled},
      {"2 bytes a second", trickle, 30000ms, Transfer_state::stalled},
      {"a burst, then quiet for less than a window", {{1000ms, 1024}}, 30999ms, Transfer_state::going},
      {"a burst, then quiet for a window", {{1000ms, 1024}}, 31000ms, Transfer_state::stalled},
      {"40 bytes a second keeps going", steady, 110000ms, Transfer_state::going},
      {"past the whole-download time", steady, 120000ms, Transfer_state::too_long},
  };
  for (const auto& c : cases) {
    Updater::Transfer_watch watch(roomy, t0);
    for (const auto& arrival : c.arrivals) watch.add(arrival.bytes, t0 + arrival.at);
    EXPECT_EQ(watch.check(t0 + c.checked_at), c.expected) << c.what;
  }

  // The limit is inclusive and applies to the running total: 1000 bytes are accepted, and one more
  // makes 1001 and is reported by that same add call.
  Updater::Transfer_watch sized(limits, t0);
  EXPECT_EQ(sized.add(1000, t0), Transfer_state::going);
  EXPECT_EQ(sized.add(1, t0), Transfer_state::too_large);
  EXPECT_EQ(sized.describe(Transfer_state::too_large, "Package"), "Package too large: more than 1000 bytes");

  Updater::Transfer_watch waiting(roomy, t0);
  waiting.add(2048, t0 + 10s);
  // The time left runs to the nearest bound: the stall at 10 + 30 = 40 s comes before the
  // whole-download limit at 120 s, so 20 s remain at 20 s.
  EXPECT_EQ(waiting.time_left(t0 + 20s), 20s);  // the stall moment: 30 s after the burst
  EXPECT_EQ(waiting.describe(Transfer_state::stalled, "Package"), "Download stalled: less than 1024 bytes in 30 s");
  EXPECT_EQ(waiting.describe(Transfer_state::too_long, "Package"), "Download took longer than 120 s");
}

TEST(TransferWatch, TheTestHookOnlyTightens) {
  // The larger whole_ms is ignored because it would loosen the limit. The entry without a value
  // and the one that is not a number are skipped, and the second "bytes" does not undo the first.
  Limits_hook hook("bytes=100,whole_ms=999999999,stall_ms=1500,junk,bytes=x");
  auto limits = Updater::effective_limits(Updater::package_limits);
  EXPECT_EQ(limits.max_body_bytes, 100u);
  EXPECT_EQ(limits.whole_download, Updater::package_limits.whole_download);
  EXPECT_EQ(limits.stall_window, 1500ms);
}

// A chain of redirects from /hop0 to /hop<count>, which answers the body.
void redirect_chain(Recording_http_server& server, int count, const std::string& body) {
  for (int i = 0; i < count; ++i) {
    // The last field is the redirect target, given as a full URL. Following the whole chain takes
    // count redirects and count + 1 requests.
    server.set("/hop" + std::to_string(i), {302, "moved", "", false, server.url("/hop" + std::to_string(i + 1))});
  }
  server.set("/hop" + std::to_string(count), {200, body});
}

TEST_F(FileProvider, BoundsEndDownloadsIntoMemory) {
  const std::string err_memory = "ERR\t[Updater::File_provider::download_file_to_buffer]  ";
  // 64 * 1024 * 1024 + 1 = 67108865 bytes, the smallest body above the limit named in the expected
  // log line.
  const std::string over_limit((64u << 20) + 1, ' ');
  server_.set("/over", {200, over_limit});
  // Small on the wire and 256 MiB once inflated, so it is stopped only if the limit counts decoded
  // bytes.
  server_.set("/bomb", {200, Test_support::gzip_bomb("[", 256u << 20, "]"), "gzip"});
  // 202 bytes in all, so the 1024 bytes a stall window asks for cannot be reached at any pace; the
  // pause between sends keeps the transfer open until the window ends.
  server_.set("/trickle", {200, std::string(200, ' ') + "[]", "", false, "", 20ms});
  server_.set("/slow", {200, std::string(5000, ' ') + "[]", "", false, "", 1ms});
  server_.set("/exact", {200, std::string(1000, 'x')});
  server_.set("/one-more", {200, std::string(1001, 'x')});
  // The redirect leads to a local file. It must not be followed: the case expects the 302 itself
  // to be reported as the failing status, with code 1.
  server_.set("/elsewhere", {302, "", "", false, "file:///etc/passwd"});
  struct Case {
    const char* what;
    std::string hook;
    std::string path;
    // An empty log_line below is found in any text, so the cases that succeed ask nothing of the
    // log.
    std::int32_t code;  // 0: the body arrives
    std::string log_line;
    std::chrono::seconds bound;
  };
  // For the two large bodies the bound only catches a download that never ends: the server's
  // copies of 64 MiB and the download of them share this process, about a second on an idle core;
  // with a core kept busy beside the build, a run took 26 s.
  const Case cases[] = {
      {"a body one byte above 64 MiB", "", "/over", 7, err_memory + "Package too large: more than 67108864 bytes", 60s},
      {"a gzip body inflating to 256 MiB", "", "/bomb", 7, err_memory + "Package too large: more than 67108864 bytes",
       60s},
      {"exactly the limit", "bytes=1000", "/exact", 0, "", 5s},
      {"one byte more", "bytes=1000", "/one-more", 7, err_memory + "Package too large: more than 1000 bytes", 5s},
      {"a trickle", "stall_ms=1500", "/trickle", 7, err_memory + "Download stalled: less than 1024 bytes in 1500 ms",
       5s},
      {"longer than the whole time", "whole_ms=1500", "/slow", 7, err_memory + "Download took longer than 1500 ms", 5s},
      {"3 redirects", "", "/hop0", 0, "", 5s},
      {"a redirect to another scheme", "", "/elsewhere", 1, "HTTP request failed with error 302", 5s},
  };
  redirect_chain(server_, 3, "[3]");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Trace::enable_log();
    // Set before the provider is created and unset at the end of each pass, so that one case's
    // limits do not reach the next.
    Limits_hook hook(c.hook);
    auto start = std::chrono::steady_clock::now();
    // Remains 0 unless an exception brings its code, so 0 stands for a completed download.
    std::int32_t code = 0;
    try {
      Updater::File_provider provider;
      provider.download_file_to_buffer(wide(server_.url(c.path)));
    } catch (const Updater::File_provider_exception& error) {
      code = error.code();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.bound);
    EXPECT_EQ(code, c.code);
    EXPECT_NE(log_text().find(c.log_line), std::string::npos) << log_text().substr(0, 2000);
  }
}

TEST_F(FileProvider, RedirectsAreFollowedUpToFive) {
  for (int hops : {5, 6, 40}) {
    SCOPED_TRACE(hops);
    // A server for each chain length, so that its request count covers this chain alone.
    Recording_http_server server;
    redirect_chain(server, hops, "[\"arrived\"]");
    Updater::File_provider provider;
    if (hops <= 5) {
      EXPECT_EQ(text(provider.download_file_to_buffer(wide(server.url("/hop0")))), "[\"arrived\"]");
    } else {
      EXPECT_THROW(provider.download_file_to_buffer(wide(server.url("/hop0"))), Updater::File_provider_exception);
    }
    // With 5 hops the sixth request fetches the body. With 6 or 40 the sixth answer is one more
    // redirect, which is not followed, so the count stays at 6.
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(std::min(hops, 5) + 1));
  }
}

TEST_F(FileProvider, BoundsEndDownloadsIntoAFile) {
  Test_support::Temp_dir dir;
  server_.set("/big", {200, std::string(5000, 'b')});
  server_.set("/trickle", {200, std::string(200, 't'), "", false, "", 20ms});
  struct Case {
    const char* what;
    std::string hook;
    std::string path;
    std::int32_t result;
    std::string log_line;
  };
  const std::string err_file = "ERR\t[Updater::File_provider::download_file]  ";
  // The limits work as they do for downloads into memory, but end in a result code instead of an
  // exception, and the size message says "File". A window of 1000 ms is logged as "1 s", while
  // 1500 ms above stays in milliseconds.
  const Case cases[] = {
      {"within the limit", "bytes=5000", "/big", Updater::download_ok, ""},
      {"above the limit", "bytes=4999", "/big", Updater::download_read_failed,
       err_file + "File too large: more than 4999 bytes"},
      {"a trickle", "stall_ms=1000", "/trickle", Updater::download_read_failed,
       err_file + "Download stalled: less than 1024 bytes in 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Trace::enable_log();
    Limits_hook hook(c.hook);
    Updater::File_provider provider;
    // All cases write to the same f.bin, so each later download starts over an existing file.
    EXPECT_EQ(provider.download_file(wide(server_.url(c.path)), Test_support::u16(dir / "f.bin")), c.result);
    EXPECT_NE(log_text().find(c.log_line), std::string::npos);
  }
}

}  // namespace

}  // namespace Updater

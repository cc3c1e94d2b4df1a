// The host download provider against a local server: bodies (plain, empty, gzip, deflate), the
// status rule, the result codes and exceptions, the request it sends and its exact log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/http_server.h"
#include "support/temp_dir.h"
#include "trace/trace.h"
#include "updater/file_provider.h"
#include "util/encodings.h"

namespace {

using Test_support::Http_response;
using Test_support::Recording_http_server;

// Tests register responses by path on a local recording server, run a fresh provider against its
// URLs, and compare the bytes, codes and log text that come back. Downloading to memory reports
// failure by exception, downloading to a file by result code, and the JSON helper adds parse
// errors to the download's exceptions. The fixture turns logging on before each test, and log text
// is read from the log file only after a flush.
constexpr const char* session_tag = "ERR\t[Updater::`anonymous-namespace'::get_session]  ";

std::u16string wide(const std::string& text) { return utf8_to_utf16(text); }
std::string text(const Byte_vector& bytes) { return std::string(bytes.begin(), bytes.end()); }

class FileProvider : public ::testing::Test {
 protected:
  void SetUp() override { Trace::enable_log(); }
  static std::string log_text() {
    // Flushing first puts the entries logged so far into the file that is read next.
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
  // An empty body with status 200 is a success and gives an empty buffer, not an exception. The
  // third field of a response names its content encoding; the compressed cases expect the decoded
  // text.
  const Case cases[] = {
      {"plain", {200, "[1,2]"}, "[1,2]"},
      {"empty", {200, ""}, ""},
      {"larger than one read", {200, body}, body},
      {"gzip", {200, Test_support::gzip("[\"zipped\"]"), "gzip"}, "[\"zipped\"]"},
      {"deflate", {200, Test_support::http_deflate("[\"deflated\"]"), "deflate"}, "[\"deflated\"]"},
  };
  for (const auto& c : cases) {
    server_.set("/p", c.response);
    Updater::File_provider provider;
    EXPECT_EQ(text(provider.download_file_to_buffer(wide(server_.url("/p")))), c.expected) << c.what;
  }
  for (const auto& request : server_.requests()) {
    // The request offers deflate alone, although the gzip case above shows that a gzip body is
    // decoded too.
    EXPECT_EQ(request.accept_encoding, "deflate");
    EXPECT_EQ(request.user_agent, "WrenquillUpdate");
  }
  EXPECT_NE(log_text().find("\tDBG\t[Updater::File_provider::download_file_to_buffer]\r\n"), std::string::npos);
}

TEST_F(FileProvider, FailuresRaiseCodedExceptionsAndLogTheCause) {
  std::string refused_url;
  {
    // The URL is taken while this server lives; the end of the scope destroys it, so the later
    // connection finds nobody listening.
    Recording_http_server gone;
    refused_url = gone.url("/p.json");
  }
  server_.set("/missing", {404, "nope"});
  server_.set("/broken", {500, "oops"});
  // The last field makes the transfer break off partway. The status is good, so this case gets
  // past the request stage and fails in the read loop.
  server_.set("/cut", {200, std::string(5000, 'a'), "", true});
  // The address is well formed apart from its length, and is expected to fail while being
  // canonicalised, before a request is made.
  const std::string long_url = server_.url("/" + std::string(1100, 'a'));
  struct Case {
    std::string url;
    std::int32_t code;
    std::string message;
    std::string log_line;
  };
  // Whatever goes wrong before the body is read, be it a bad status, a refused connection or an
  // unusable address, gives the same code 1 and message. Only the log line tells the causes apart,
  // so each case checks it. A failure during reading has its own code 7.
  const Case cases[] = {
      {server_.url("/missing"), 1, "No internet connection.", std::string(session_tag) + "HTTP request failed with error 404\r\n"},
      {server_.url("/broken"), 1, "No internet connection.", std::string(session_tag) + "HTTP request failed with error 500\r\n"},
      {refused_url, 1, "No internet connection.", std::string(session_tag) + "HttpQueryInfo failed for " + refused_url + "\r\n"},
      {"not a url", 1, "No internet connection.", std::string(session_tag) + "InternetCanonicalizeUrl failed for not a url\r\n"},
      {"file:///etc/passwd", 1, "No internet connection.", "InternetCanonicalizeUrl failed for file:///etc/passwd\r\n"},
      {long_url, 1, "No internet connection.", "InternetCanonicalizeUrl failed for " + long_url + "\r\n"},
      {server_.url("/cut"), 7, "InternetReadFile failure.",
       "ERR\t[Updater::File_provider::download_file_to_buffer]  InternetReadFile failed with error 18\r\n"},
  };
  for (const auto& c : cases) {
    // Cutting the URL keeps the 1100-character case from flooding the failure output.
    SCOPED_TRACE(c.url.substr(0, 60));
    Trace::enable_log();
    Updater::File_provider provider;
    // The exception is copied out of the handler so that a download that throws nothing fails at
    // the assertion below instead of passing unnoticed.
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
  // A plain file stands where "blocker/x.bin" needs a folder, so the target cannot be created.
  Test_support::write_file(dir / "blocker", "a file, not a folder");
  struct Case {
    const char* what;
    std::string path;
    std::string relative;
    std::int32_t result;
    std::optional<std::string> content;  // nothing: no file is left
  };
  // The cases fix the order of work: the target is created or emptied before the request is
  // judged, so a 404 costs the old content. After a broken transfer the bytes already written
  // stay, and the caller must go by the result code, not by the file's existence.
  const Case cases[] = {
      {"whole body, folders created", "/file", "new/sub/a.bin", Updater::download_ok, body},
      {"status 404 leaves the emptied file", "/missing", "existing.bin", Updater::download_no_request, ""},
      {"failed read keeps what arrived", "/cut", "cut.bin", Updater::download_read_failed, "first part"},
      {"file cannot be created", "/file", "blocker/x.bin", Updater::download_cannot_create_file, std::nullopt},
  };
  // Without old content here, the empty file expected after the 404 would not show that the target
  // had been truncated.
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

// Strict means that a comment before valid JSON is an error, and so is an empty body, even though
// the download itself succeeded. A path with no response set fails in the download, so the
// provider's exception comes out and not a parse error.
TEST_F(FileProvider, DownloadJsonParsesStrictly) {
  server_.set("/ok.json", {200, R"([{"shortcut":"a"}])"});
  server_.set("/comment.json", {200, "// note\n[]"});
  server_.set("/empty.json", {200, ""});
  EXPECT_EQ(Updater::download_json(wide(server_.url("/ok.json"))), nlohmann::json::parse(R"([{"shortcut":"a"}])"));
  EXPECT_THROW(Updater::download_json(wide(server_.url("/comment.json"))), nlohmann::json::parse_error);
  EXPECT_THROW(Updater::download_json(wide(server_.url("/empty.json"))), nlohmann::json::parse_error);
  EXPECT_THROW(Updater::download_json(wide(server_.url("/absent.json"))), Updater::File_provider_exception);
}

TEST_F(FileProvider, IsConnectedOnThisMachine) {
  Updater::File_provider provider;
  // No server address goes into this call, so the result depends on the network state of the
  // machine running the test.
  EXPECT_TRUE(provider.is_connected());
}

}  // namespace

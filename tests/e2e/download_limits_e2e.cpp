// we_import against hostile and broken servers, on the host build and under Wine (WinINet): a
// decompression bomb, a body above the size limit, a trickle, long redirect chains, a missing
// package, a body cut short and a server that falls silent all end the command without importing
// anything, within a bound on time and (host) with the program's peak memory at or below 512 MB;
// a short redirect chain still delivers its package. For the rows about a stall, its window is
// shortened through the provider's test hook.

#include <chrono>
#include <memory>

#include "e2e/harness.h"
#include "support/http_server.h"
#include "support/sqlite_rows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using E2e::App_dir;
using E2e::Main_app_stub;
using E2e::Run_options;
using Test_support::Http_response;
using Test_support::Recording_http_server;
using Test_support::expansion_count;

constexpr long peak_memory_limit_kb = 512 * 1024;
const std::string package = R"([{"shortcut":"lim","expansion":"limited","type":"key"}])";

struct Outcome {
  bool applied = false;
  int exit_code = -1;
  std::string notice;  // the host program's
  long peak_kb = 0;    // the host program's peak resident size
};

// Runs the link. The host program runs under /usr/bin/time, which reports its peak resident size
// (this process's own size would count into a child's peak measured from here).
Outcome run_link(const App_dir& dir, const Main_app_stub* stub, const std::string& link, Run_options options) {
  Outcome outcome;
  if (stub) {
    outcome.exit_code = dir.run(link, options).exit_code;
    outcome.applied = !stub->messages().empty();
    return outcome;
  }
  fs::path peak = dir.scratch() / "peak.txt", output = dir.scratch() / "output.txt";
  options.working_dir = dir.path();
  outcome.exit_code = E2e::run_host_program(
      {"/usr/bin/time", "-f", "%M", "-o", peak.string(), dir.program().string(), link}, options, output);
  outcome.notice = E2e::read_file(output);
  while (!outcome.notice.empty() && outcome.notice.back() == '\n') outcome.notice.pop_back();
  outcome.applied = outcome.notice == "Successfully applied";
  // time reports the peak on its last line (after a line on a non-zero exit status).
  std::string peak_text = E2e::read_file(peak);
  while (!peak_text.empty() && peak_text.back() == '\n') peak_text.pop_back();
  peak_text = peak_text.substr(peak_text.find_last_of('\n') == std::string::npos ? 0 : peak_text.find_last_of('\n') + 1);
  outcome.peak_kb = peak_text.empty() ? -1 : std::stol(peak_text);
  return outcome;
}

// /we/<name>.json redirects through /hop/<name>1 ... /hop/<name><count>, which answers the body.
void redirect_chain(Recording_http_server& server, const std::string& name, int count, const std::string& body) {
  std::string from = "/we/" + name + ".json";
  for (int i = 1; i <= count; ++i) {
    std::string to = "/hop/" + name + std::to_string(i);
    server.set(from, {302, "", "", false, server.url(to)});
    from = to;
  }
  server.set(from, {200, body});
}

class Download_limits : public E2e::Scenario {};
WQ_E2E_TARGETS(Download_limits);

TEST_P(Download_limits, HostileServersImportNothingWithinBounds) {
  Recording_http_server server;
  server.set("/we/bomb.json", {200, Test_support::gzip_bomb("[", 256u << 20, package.substr(1)), "gzip"});
  server.set("/we/huge.json", {200, "[" + std::string(64u << 20, ' ') + package.substr(1)});
  server.set("/we/trickle.json", {200, package, "", false, "", 50ms});
  server.set("/we/silent.json", {200, package, "", false, "", 8000ms});
  redirect_chain(server, "three", 3, package);
  redirect_chain(server, "forty", 40, package);
  // Longer than what a compression could add to it: with WinINet decoding, the announced length of
  // a body that arrives shorter than that still tells that it was cut.
  const std::string padded_package = "[" + std::string(4000, ' ') + package.substr(1);
  server.set("/we/cut.json", {200, padded_package, "", true});
  const std::string too_large = "Package too large: more than 67108864 bytes";
  struct Case {
    const char* what;
    std::string name;
    bool imported;
    std::chrono::seconds bound;
    std::string log_host;  // an ERR line's message, empty when none is expected
    std::string log_wine;  // the Windows program's ERR line where it differs from libcurl's
    std::string reason;    // what the user is told
  };
  const std::string not_downloaded = "The package could not be downloaded: ";
  const Case cases[] = {
      {"a gzip body inflating to 256 MiB", "bomb", false, 60s, too_large, too_large,
       not_downloaded + "it is too large."},
      {"a body above 64 MiB", "huge", false, 60s, too_large, too_large, not_downloaded + "it is too large."},
      {"a trickle", "trickle", false, 30s, "Download stalled: less than 1024 bytes in 2 s",
       "Download stalled: less than 1024 bytes in 2 s", not_downloaded + "the server stopped sending."},
      {"a server that falls silent", "silent", false, 7s, "Download stalled: less than 1024 bytes in 2 s",
       "Download stalled: less than 1024 bytes in 2 s", not_downloaded + "the server stopped sending."},
      {"3 redirects", "three", true, 30s, "", "", ""},
      {"40 redirects", "forty", false, 30s, "HTTP request failed with error 302", "HTTP request failed with error 302",
       not_downloaded + "the server redirected it to an address that is not allowed."},
      {"a missing package", "missing", false, 30s, "HTTP request failed with error 404",
       "HTTP request failed with error 404", not_downloaded + "the server answered with HTTP status 404."},
      {"a body cut short", "cut", false, 30s, "InternetReadFile failed with error 18",
       "Body cut short: 4055 of 8110 bytes", not_downloaded + "the download was cut short."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Wine's WinINet ignores receive time-outs: a wait for bytes ends only when some arrive (here
    // after 8 s), and then the stall is seen. Windows ends the wait itself.
    std::chrono::seconds bound = is_windows() && c.name == "silent" ? 20s : c.bound;
    App_dir dir(target());
    fs::create_directories(dir.file("plugins"));
    E2e::write_file(dir.file("trace_token.txt"), "");
    std::unique_ptr<Main_app_stub> stub;
    if (is_windows()) stub = std::make_unique<Main_app_stub>(dir);
    Run_options options{
        .env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")}, {"WRENQUILL_TEST_NOTICE_MS", "100"}},
        .timeout = bound};
    // Only the rows about a stall shorten its window. The others keep the program's own: a server
    // of this test that is slow to start on a loaded machine (the 64 MiB body is copied before its
    // first byte goes out) must not turn a refusal of the size into a stall.
    if (c.log_host.starts_with("Download stalled")) {
      options.env.emplace_back("WRENQUILL_TEST_DOWNLOAD_LIMITS", "stall_ms=2000");
    }
    auto start = std::chrono::steady_clock::now();
    Outcome outcome = run_link(dir, stub.get(), "wrenquill://we_import/" + c.name, options);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.applied, c.imported);
    EXPECT_EQ(outcome.exit_code, c.imported ? 0 : 1);
    const std::string& reason = c.reason;
    if (!is_windows() && !c.imported) {
      EXPECT_EQ(outcome.notice, "Not applied: " + reason);
    }
    EXPECT_NE(E2e::read_file(dir.file("WrenquillUrl.log")).find(c.imported ? "link applied" : "link failed: " + reason),
              std::string::npos);
    EXPECT_EQ(expansion_count(dir.file("plugins/word_expansions.db")), c.imported ? 1 : 0);
    EXPECT_LT(took, bound);
    if (!is_windows()) {
      EXPECT_GT(outcome.peak_kb, 0);
      EXPECT_LE(outcome.peak_kb, peak_memory_limit_kb);
    }
    std::printf("[ %s | %-34s ] %6.2f s, peak %s\n", is_windows() ? "win64" : "host ", c.what,
                std::chrono::duration<double>(took).count(),
                is_windows() ? "not measured" : (std::to_string(outcome.peak_kb) + " KiB").c_str());
    std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
    const std::string& expected = is_windows() ? c.log_wine : c.log_host;
    if (!expected.empty()) {
      EXPECT_NE(log.find("]  " + expected + "\r\n"), std::string::npos) << log;
    }
  }
}

}  // namespace

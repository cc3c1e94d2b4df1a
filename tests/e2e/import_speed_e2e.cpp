// How long a 50,000-entry package takes through we_import under Wine (WinINet) against the host
// build (libcurl), each from a local server into a fresh store. A successful link also spends time
// on things other than the import (program start and, under Wine, the completion notice and its
// window), so each side's time is the median of a few runs minus the median of the same link
// with a one-entry package. Every run must have stored every entry of its package (a link that
// fails fast would otherwise look quick). Prints both times and their ratio; Wine may take at most
// 4x the host.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/http_server.h"
#include "support/sqlite_rows.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Target;
using Test_support::Recording_http_server;

constexpr int runs = 3;

std::string package(int entries) {
  std::string json = "[";
  for (int i = 0; i < entries; ++i) {
    json += (i ? "," : "") + std::string(R"({"shortcut":"sp)") + std::to_string(i) +
            R"(","expansion":"expanded text number )" + std::to_string(i) +
            R"( with a few more words, about as long as the entries of a published package","name":"Entry )" +
            std::to_string(i) + R"(","category":"Speed","type":"key"})";
  }
  return json + "]";
}

// The median wall time of a we_import of the named package of the given size, each run into a fresh
// store that must then hold every entry.
double median_seconds(Target target, const Recording_http_server& server, const std::string& name, int entries) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    App_dir dir(target);
    fs::create_directories(dir.file("plugins"));
    auto start = std::chrono::steady_clock::now();
    auto result = dir.run(
        "wrenquill://we_import/" + name,
        E2e::Run_options{.env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")}}, .timeout = std::chrono::seconds(120)});
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(result.exit_code, 0) << result.notice;
    if (!fs::exists(dir.file("plugins/word_expansions.db"))) {
      ADD_FAILURE() << "no store after the import of " << name;
      continue;
    }
    EXPECT_EQ(Test_support::query_rows(dir.file("plugins/word_expansions.db"), "SELECT count(*) FROM expansions"),
              Test_support::Rows{{std::to_string(entries)}})
        << name << ", " << result.notice;
  }
  std::sort(times.begin(), times.end());
  return times[runs / 2];
}

TEST(Import_speed, WineTakesAtMostFourTimesTheHostForA50000EntryPackage) {
  Recording_http_server server;
  const std::string big = package(50000);
  server.set("/we/big.json", {200, big});
  server.set("/we/one.json", {200, package(1)});
  if (std::getenv("WQ_SANITIZED_PROGRAMS") != nullptr) {  // set by the host-asan test preset
    // The sanitizers slow the host program several times over, so a ratio would say nothing, and
    // they do not reach the Windows program: the import runs under them alone.
    median_seconds(Target::host, server, "big", 50000);
    return;
  }
  if (std::getenv("WQ_E2E_WINE") == nullptr) GTEST_SKIP() << "Wine scenarios run from scripts/test (WQ_E2E_WINE=1)";
  double figures[2][2];  // [host, win64][one entry, 50,000 entries]
  for (Target target : {Target::host, Target::win64}) {
    int side = target == Target::host ? 0 : 1;
    figures[side][0] = median_seconds(target, server, "one", 1);
    figures[side][1] = median_seconds(target, server, "big", 50000);
  }
  ASSERT_FALSE(HasFailure()) << "an import did not store its whole package: no ratio";
  double host = figures[0][1] - figures[0][0], wine = figures[1][1] - figures[1][0];
  std::printf("50,000 entries (%zu bytes), median of %d runs, minus the one-entry link:\n", big.size(), runs);
  std::printf("  host:  %.2f s - %.2f s = %.2f s\n", figures[0][1], figures[0][0], host);
  std::printf("  win64: %.2f s - %.2f s = %.2f s\n", figures[1][1], figures[1][0], wine);
  std::printf("  ratio: %.2f (at most 4)\n", wine / host);
  RecordProperty("host_seconds", std::to_string(host));
  RecordProperty("wine_seconds", std::to_string(wine));
  EXPECT_LE(wine, 4 * host);
}

}  // namespace

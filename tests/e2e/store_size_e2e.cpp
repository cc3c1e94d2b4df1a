// What a one-entry we/new link costs, whole process, in a store of 100,000 expansions against the
// same link in a store of one, on the host build and under Wine: the link touches one expansion,
// so its time must not grow with the store. Both stores are imported once by the host program and
// copied for each side; each link adds an expansion with a new (generated) shortcut, in a category
// of its own. Prints the median of interleaved runs of each and their ratio; on the host the large
// store may take at most 1.5 times the small one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/base64.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Target;
using Test_support::Recording_http_server;

constexpr int timed_runs = 7;
constexpr int large_store = 100000;

// Short shortcuts of mixed kinds in four categories, about as a published package has them.
std::string mixed_package(int entries) {
  static const char* const types[] = {"auto", "delimiter", "key"};
  static const char* const categories[] = {"Mail", "Office", "Support", "Sales"};
  std::string json = "[";
  for (int i = 0; i < entries; ++i) {
    json += (i ? "," : "") + std::string(R"({"shortcut":"s)") + std::to_string(i) + R"(","expansion":"expanded text )" +
            std::to_string(i) + R"( of a few words","name":"Entry )" + std::to_string(i) + R"(","category":")" +
            categories[i % 4] + R"(","type":")" + types[i % 3] + R"("})";
  }
  return json + "]";
}

// The store a we_import of the package leaves, copied to `store`.
void import_store(const Recording_http_server& server, const std::string& name, const fs::path& store) {
  App_dir dir(Target::host);
  fs::create_directories(dir.file("plugins"));
  auto result = dir.run(
      "wrenquill://we_import/" + name,
      E2e::Run_options{.env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")}}, .timeout = std::chrono::seconds(300)});
  ASSERT_EQ(result.exit_code, 0);
  fs::copy_file(dir.file("plugins/word_expansions.db"), store, fs::copy_options::overwrite_existing);
}

double seconds_of(const App_dir& dir, const std::string& link) {
  auto start = std::chrono::steady_clock::now();
  auto result = dir.run(link);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.exit_code, 0);
  return seconds;
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

TEST(Store_size, ALinkCostsAboutTheSameInAStoreOf100000ExpansionsAsInAStoreOfOne) {
  if (std::getenv("WQ_SANITIZED_PROGRAMS") != nullptr) {  // set by the host-asan test preset
    GTEST_SKIP() << "the sanitizers' own cost grows with the work, so a ratio would say nothing";
  }
  Recording_http_server server;
  server.set("/we/large.json", {200, mixed_package(large_store)});
  server.set("/we/one.json", {200, mixed_package(1)});
  App_dir stores(Target::host);
  const fs::path small_store = stores.scratch() / "one.db", big_store = stores.scratch() / "large.db";
  import_store(server, "one", small_store);
  import_store(server, "large", big_store);
  if (HasFatalFailure()) return;
  // An empty shortcut gets a generated one: every run adds a new expansion.
  const std::string link =
      "wrenquill://we/new/" + Test_support::base64_encode(R"({"shortcut":"","expansion":"a new expansion from a link",)"
                                                          R"("name":"Linked","category":"Links","type":"auto"})");

  std::vector<Target> targets = {Target::host};
  if (std::getenv("WQ_E2E_WINE") != nullptr) targets.push_back(Target::win64);
  for (Target target : targets) {
    App_dir small(target), large(target);
    for (const auto& [dir, store] : {std::pair{&small, small_store}, std::pair{&large, big_store}}) {
      fs::create_directories(dir->file("plugins"));
      fs::copy_file(store, dir->file("plugins/word_expansions.db"));
    }
    seconds_of(small, link);  // the first run of a program (under Wine: of the prefix) pays more
    std::vector<double> small_times, large_times;
    for (int i = 0; i < timed_runs; ++i) {
      small_times.push_back(seconds_of(small, link));
      large_times.push_back(seconds_of(large, link));
    }
    double one = median(small_times), many = median(large_times);
    const char* name = target == Target::host ? "host" : "win64";
    std::printf("%s, median of %d interleaved runs: one-entry store %.3f s, %d-entry store %.3f s, ratio %.2f%s\n",
                name, timed_runs, one, large_store, many, many / one, target == Target::host ? " (at most 1.5)" : "");
    RecordProperty(std::string(name) + "_ratio", std::to_string(many / one));
    if (target == Target::host) {
      EXPECT_LE(many, 1.5 * one);
    }
  }
}

}  // namespace

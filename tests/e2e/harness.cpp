// Process handling of the end-to-end harness.
#include "e2e/harness.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <future>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace E2e {

namespace fs = std::filesystem;

namespace {

std::string wine_program() {
  const char* wine = std::getenv("WQ_WINE");
  return wine && *wine ? wine : "/usr/lib/wine/wine64";
}

// ctest hands each scenario that runs Windows programs a Wine slot (resource "wine"): a prefix
// with its own wineserver and an X display of its own, named by the WQ_WINE_SLOT_<n>_PREFIX and
// _DISPLAY that scripts/test exports. Every program the scenario starts inherits them.
[[maybe_unused]] const bool wine_slot_taken = [] {
  const char* group = std::getenv("CTEST_RESOURCE_GROUP_0_WINE");  // "id:1,slots:1"
  std::cmatch match;
  if (!group || !std::regex_search(group, match, std::regex("id:([0-9]+)"))) return false;
  std::string slot = "WQ_WINE_SLOT_" + match[1].str();
  const char* prefix = std::getenv((slot + "_PREFIX").c_str());
  const char* display = std::getenv((slot + "_DISPLAY").c_str());
  if (!prefix || !display) return false;
  setenv("WINEPREFIX", prefix, 1);
  setenv("DISPLAY", display, 1);
  return true;
}();

// Two scenarios that got no slot of their own (ctest run without the slots, or by hand) still
// never share a prefix at the same time: the first Windows program of a scenario takes the
// prefix's lock, held until the scenario's process ends.
void hold_wine_prefix() {
  static const bool held = [] {
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix) return false;
    int fd = open((fs::path(prefix) / "wq-scenario.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && flock(fd, LOCK_EX) == 0;
  }();
  (void)held;
}

fs::path fresh_root() {
  std::random_device random;
  fs::path root = fs::temp_directory_path() / ("wq-e2e-" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(root);
  return root;
}

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : extra) replaced |= text.rfind(name + "=", 0) == 0;
    if (!replaced) result.push_back(text);
  }
  for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Waits for the child; kills it when the deadline passes and says which program it waited for.
int wait_with_deadline(pid_t child, std::chrono::seconds timeout, const std::string& what) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << what << " did not end within " << timeout.count() << " s";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

pid_t spawn(const std::vector<std::string>& argv, const Run_options& options, const fs::path& output_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment_with(options.env);
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(env);
  pid_t child = -1;
  int rc = posix_spawn(&child, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(rc);
  return rc == 0 ? child : -1;
}

// Copies a program for a scenario to run. The copy's descriptor is closed on exec: a child that
// another thread starts meanwhile would otherwise inherit it open for writing, and the kernel
// refuses to run a program file that is open for writing ("Text file busy").
void copy_program(const fs::path& from, const fs::path& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  bool copied = in >= 0 && out >= 0;
  char buffer[1 << 16];
  for (ssize_t n; copied && (n = read(in, buffer, sizeof buffer)) != 0;) {
    copied = n > 0 && write(out, buffer, static_cast<size_t>(n)) == n;
  }
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) copied = false;
  if (!copied) ADD_FAILURE() << "cannot copy " << from << " to " << to << ": " << std::strerror(errno);
}

}  // namespace

bool wait_until(const std::string& what, std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "waited " << std::chrono::duration<double>(timeout).count() << " s in vain for " << what;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

int run_on_terminal(const std::vector<std::string>& argv, const Run_options& options, const std::string& input,
                    std::string& output) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment_with(options.env);
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(env);
  auto typing_time = std::chrono::steady_clock::now() + options.answer_after;
  termios settings{};
  cfmakeraw(&settings);
  settings.c_lflag |= ICANON;  // lines, as a user types them, but no echo
  settings.c_oflag |= OPOST | ONLCR;
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, &settings, nullptr);
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return -1;
  }
  if (child == 0) {
    // A program that could not start says why on the terminal, where the scenario's output shows it.
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) {
      dprintf(STDERR_FILENO, "cannot enter %s: %s\n", options.working_dir.c_str(), std::strerror(errno));
      _exit(127);
    }
    execve(args[0].c_str(), arg_pointers.data(), env_pointers.data());
    dprintf(STDERR_FILENO, "cannot start %s: %s\n", args[0].c_str(), std::strerror(errno));
    _exit(127);
  }
  bool typed = false;
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  char buffer[4096];
  // Read until the program closed its side (EIO) or the deadline passed; type the input when due.
  while (std::chrono::steady_clock::now() < deadline) {
    if (!typed && std::chrono::steady_clock::now() >= typing_time) {
      if (write(terminal, input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE() << "input";
      typed = true;
    }
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  int exit_code = wait_with_deadline(child, std::chrono::seconds(5), args[0] + " (on a terminal)");
  close(terminal);
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return exit_code;
}

int run_host_program(const std::vector<std::string>& argv, const Run_options& options, const fs::path& output_file) {
  pid_t child = spawn(argv, options, output_file);
  if (child < 0) return -1;
  std::string what = argv[0];
  for (size_t i = 1; i < argv.size() && i < 3; ++i) what += " " + argv[i].substr(0, 80);
  return wait_with_deadline(child, options.timeout, what);
}

// The driver lives in build/host/bin beside the host program; the win64 programs are in
// build/win64/bin. WQ_HOST_BIN and WQ_WIN64_BIN override either.
fs::path bin_dir(Target target) {
  const char* override_dir = std::getenv(target == Target::host ? "WQ_HOST_BIN" : "WQ_WIN64_BIN");
  if (override_dir && *override_dir) return override_dir;
  fs::path own_dir = fs::read_symlink("/proc/self/exe").parent_path();
  return target == Target::host ? own_dir : own_dir.parent_path().parent_path() / "win64" / "bin";
}

int run_windows_helper(const std::string& helper, const std::vector<std::string>& arguments, std::string& output) {
  std::vector<std::string> argv = {wine_program(), (bin_dir(Target::win64) / helper).string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  fs::path output_file = fresh_root() / "output.txt";
  Run_options options;
  options.timeout = std::chrono::seconds(30);
  int exit_code = run_host_program(argv, options, output_file);
  output = read_file(output_file);
  fs::remove_all(output_file.parent_path());
  return exit_code;
}

Windows_helper_process::Windows_helper_process(const std::string& helper, const std::vector<std::string>& arguments)
    : output_(fresh_root() / "output.txt") {
  hold_wine_prefix();
  std::vector<std::string> argv = {wine_program(), (bin_dir(Target::win64) / helper).string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pid_ = spawn(argv, {}, output_);
}

Windows_helper_process::~Windows_helper_process() {
  if (pid_ >= 0) wait_with_deadline(pid_, std::chrono::seconds(60), "the Windows helper");
  std::error_code ignored;
  fs::remove_all(output_.parent_path(), ignored);
}

namespace {
void set_log_pixels(int dpi) {
  hold_wine_prefix();
  fs::path root = fresh_root();
  int exit_code = run_host_program({wine_program(), "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                    "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                                   {}, root / "output.txt");
  EXPECT_EQ(exit_code, 0) << "LogPixels " << dpi << ": " << read_file(root / "output.txt");
  fs::remove_all(root);
}
}  // namespace

namespace {
// Runs Wine's reg with the arguments; its exit status.
int try_wine_reg(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  hold_wine_prefix();
  fs::path root = fresh_root();
  std::vector<std::string> argv{wine_program(), "reg"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int exit_code = run_host_program(argv, {}, root / "output.txt");
  if (output) *output = read_file(root / "output.txt");
  fs::remove_all(root);
  return exit_code;
}

void wine_reg(const std::vector<std::string>& arguments) {
  std::string output;
  EXPECT_EQ(try_wine_reg(arguments, &output), 0) << arguments[0] << " " << arguments[1] << ": " << output;
}
}  // namespace

Wine_mail_program::Wine_mail_program(const std::string& root, bool registered)
    : key_(root + "\\Software\\Clients\\Mail"), saved_(fresh_root() / "mail.reg") {
  // Wine's prefix registers a mail program of its own for the machine: kept aside, put back after.
  had_key_ = try_wine_reg({"export", key_, windows_path(saved_), "/y"}) == 0;
  if (registered) {
    wine_reg({"add", key_, "/ve", "/d", "Recording Mail", "/f"});
  } else if (had_key_) {
    wine_reg({"delete", key_, "/f"});
  }
}

Wine_mail_program::~Wine_mail_program() {
  try_wine_reg({"delete", key_, "/f"});
  if (had_key_) wine_reg({"import", windows_path(saved_)});
  std::error_code ignored;
  fs::remove_all(saved_.parent_path(), ignored);
}

Wine_screen_scale::Wine_screen_scale(int dpi) { set_log_pixels(dpi); }
Wine_screen_scale::~Wine_screen_scale() { set_log_pixels(96); }

Wine_trusted_root::Wine_trusted_root(const fs::path& certificate_der) : certificate_der_(certificate_der) {
  hold_wine_prefix();
  added_ = run_windows_helper("wq_trust_root.exe", {"add", windows_path(certificate_der_)}, report_) == 0;
}

Wine_trusted_root::~Wine_trusted_root() {
  if (!added_) return;
  std::string output;
  EXPECT_EQ(run_windows_helper("wq_trust_root.exe", {"remove", windows_path(certificate_der_)}, output), 0) << output;
}

namespace {

// The failures the running test has reported so far.
int failures_so_far() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) return 0;
  int failures = 0;
  for (int i = 0; i < test->result()->total_part_count(); ++i) failures += test->result()->GetTestPartResult(i).failed();
  return failures;
}

}  // namespace

App_dir::App_dir(Target target, const std::string& folder)
    : target_(target),
      root_(fresh_root()),
      app_(root_ / folder),
      scratch_(root_ / "scratch"),
      failures_at_start_(failures_so_far()) {
  fs::create_directories(app_);
  fs::create_directories(scratch_);
  if (target == Target::win64) hold_wine_prefix();
  std::string name = target == Target::host ? "WrenquillUrl" : "WrenquillUrl.exe";
  copy_program(bin_dir(target) / name, app_ / name);
  // The language file ships beside the program.
  fs::copy_file(bin_dir(target) / "WrenquillUrl.lng", app_ / "WrenquillUrl.lng");
}

App_dir::~App_dir() {
  print_records_of_failed_scenario();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path App_dir::file(const std::string& relative) const { return app_ / fs::path(relative); }

fs::path App_dir::program() const { return app_ / (target_ == Target::host ? "WrenquillUrl" : "WrenquillUrl.exe"); }

bool is_notice_line(const std::string& line) {
  for (const char* start : {"Successfully applied", "Not applied: ", "Nothing to change: ",
                            "Erfolgreich \xc3\xbc"
                            "bernommen",
                            "Nicht angewendet: ",
                            "Nichts zu \xc3\xa4"
                            "ndern: "}) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

int expected_exit_code(const Run_result& result) {
  if (result.notice.rfind("Not applied: ", 0) == 0 || result.notice.rfind("Nicht angewendet: ", 0) == 0) return 1;
  return result.notice.empty() ? 2 : 0;
}

Run_result App_dir::run(const std::string& command_line, const Run_options& options) const {
  Run_options effective = options;
  // A reason's notice stays 8 s under Windows: scenarios shorten it (the variable a run sets wins).
  effective.env.emplace_back("WRENQUILL_TEST_NOTICE_MS", "100");
  if (effective.working_dir.empty()) effective.working_dir = app_;
  fs::path output = scratch_ / ("output" + options.files_tag + ".txt");
  Run_result result;
  if (target_ == Target::host && effective.answer != Answer::none) {
    std::string input = (effective.answer == Answer::go_ahead ? "yes\n" : "no\n") + effective.terminal_input;
    result.exit_code = run_on_terminal({program().string(), command_line}, effective, input, result.terminal);
    // The notice ends what the program wrote, after the prompt on the same line (none when the user
    // kept).
    std::string text = result.terminal;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t line_start = text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1;
    for (size_t at = line_start; at < text.size(); ++at) {
      if (is_notice_line(text.substr(at))) {
        result.notice = text.substr(at);
        break;
      }
    }
  } else if (target_ == Target::host) {
    result.exit_code = run_host_program({program().string(), command_line}, effective, output);
    result.notice = read_file(output);
    while (!result.notice.empty() && result.notice.back() == '\n') result.notice.pop_back();
  } else if (effective.answer != Answer::none) {
    Run_options unanswered = effective;
    unanswered.answer = Answer::none;
    auto run = std::async(std::launch::async, [&] { return this->run(command_line, unanswered); });
    answer_question(effective.answer);
    return run.get();
  } else {
    fs::path line_file = scratch_ / ("command_line" + options.files_tag + ".txt");
    write_file(line_file, command_line);
    fs::path launcher = bin_dir(Target::win64) / "wq_launch.exe";
    // Wine's errors and DLL loads go to the output: they tell why a run went wrong, and whether the
    // program ran at all. Not +process: it would copy the command line, and with it a link's
    // secret, into the output.
    effective.env.emplace_back("WINEDEBUG", "-all,err+all,+loaddll");
    for (int attempt = 1;; ++attempt) {
      result.exit_code = run_host_program(
          {wine_program(), launcher.string(), windows_path(program()), windows_path(line_file)}, effective, output);
      std::string cause = wine_start_failure(result.exit_code, read_file(output));
      if (cause.empty() || attempt == 3) break;
      log_wine_restart("WrenquillUrl (attempt " + std::to_string(attempt) + ")", cause);
      record(command_line, result.exit_code, read_file(output));
    }
  }
  record(command_line, result.exit_code, target_ == Target::host ? result.notice + result.terminal : read_file(output));
  return result;
}

void App_dir::record(const std::string& command_line, int exit_code, const std::string& output) const {
  // The end of what a run wrote tells how it ended; a long trace keeps its last 16 KiB.
  constexpr size_t kept = 16 * 1024;
  std::lock_guard lock(records_mutex_);
  records_.push_back({command_line.substr(0, 300), exit_code, output.size() > kept ? output.substr(output.size() - kept) : output});
}

void App_dir::print_records_of_failed_scenario() const {
  // Only the folders that lived through a failure: a table's earlier rows said nothing wrong.
  if (failures_so_far() == failures_at_start_) return;
  std::lock_guard lock(records_mutex_);
  std::ostringstream report;
  report << "-- the runs of this application directory (" << app_.string() << "):\n";
  for (const auto& run : records_) {
    report << "- exit status " << run.exit_code << ": " << run.command_line << "\n" << run.output;
    if (!run.output.empty() && run.output.back() != '\n') report << "\n";
  }
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(app_, ignored)) {
    if (entry.path().extension() != ".log") continue;
    std::string log = read_file(entry.path());
    report << "-- " << entry.path().filename().string() << " (last 16 KiB):\n"
           << (log.size() > 16384 ? log.substr(log.size() - 16384) : log) << "\n";
  }
  std::cout << report.str() << std::flush;
}

std::string wine_start_failure(int exit_code, const std::string& output) {
  constexpr int dll_init_failed = 0xC0000142 & 0xFF, dll_not_found = 0xC0000135 & 0xFF;
  static const std::regex loader_error("err:module:[^\n]*(failed to initialize|dlls for [^\n]* failed)[^\n]*");
  // Wine maps the page Windows shares with every process at a fixed address before anything else;
  // when something already lies there it says so and exits with 1, before it has loaded any DLL.
  static const std::regex mapping_error("err:virtual:[^\n]*failed to map the shared user data[^\n]*");
  std::smatch match;
  if (exit_code == dll_init_failed || exit_code == dll_not_found) {
    return std::regex_search(output, match, loader_error) ? match.str() : std::string{};
  }
  if (exit_code == 1 && output.find("loaddll:") == std::string::npos) {
    return std::regex_search(output, match, mapping_error) ? match.str() : std::string{};
  }
  return {};
}

void log_wine_restart(const std::string& what, const std::string& cause) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string line = std::string(test ? test->test_suite_name() + std::string(".") + test->name() : "") + ": Wine did not start " +
                     what + ", started again: " + cause;
  std::cout << line << std::endl;
  if (const char* log = std::getenv("WQ_E2E_RETRY_LOG"); log && *log) {
    std::ofstream(log, std::ios::app) << line << "\n";
  }
}

void App_dir::add_windows_helper(const std::string& helper, const std::string& as_name) const {
  copy_program(bin_dir(Target::win64) / helper, app_ / as_name);
}

namespace {
// Each stand-in gets files of its own, so a later one in the same folder starts clean.
std::string next_stub_name() {
  static int count = 0;
  return "main_stub_" + std::to_string(++count) + "_";
}
}  // namespace

Main_app_stub::Main_app_stub(const App_dir& dir) : Main_app_stub(dir, next_stub_name()) {}

Main_app_stub::Main_app_stub(const App_dir& dir, const std::string& name)
    : record_(dir.scratch() / (name + "record.txt")),
      ready_(dir.scratch() / (name + "ready.txt")),
      stop_(dir.scratch() / (name + "stop.txt")) {
  fs::path stub = bin_dir(Target::win64) / "wq_main_stub.exe";
  std::vector<std::string> argv = {wine_program(), stub.string(), windows_path(record_), windows_path(ready_),
                                   windows_path(stop_)};
  Run_options options;
  options.working_dir = dir.path();
  options.env.emplace_back("WINEDEBUG", "-all,err+all");
  fs::path output = dir.scratch() / (name + "output.txt");
  pid_ = spawn(argv, options, output);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int attempt = 1; !fs::exists(ready_) || read_file(ready_).find('\n') == std::string::npos;) {
    int status = 0;
    if (pid_ >= 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      // It ended before it was ready: started again only when Wine's loader ended it.
      int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::string cause = wine_start_failure(exit_code, read_file(output));
      pid_ = -1;
      if (cause.empty() || attempt == 3) {
        ADD_FAILURE() << "the stand-in main application ended with " << exit_code << " before it was ready:\n"
                      << read_file(output);
        return;
      }
      log_wine_restart("the stand-in main application (attempt " + std::to_string(attempt++) + ")", cause);
      pid_ = spawn(argv, options, output);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the stand-in main application did not start within 30 s:\n" << read_file(output);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  process_id_ = static_cast<unsigned>(std::stoul(read_file(ready_)));
}

bool Main_app_stub::running_after(std::chrono::milliseconds wait) {
  if (pid_ < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  return false;
}

Main_app_stub::~Main_app_stub() {
  if (pid_ < 0) return;
  write_file(stop_, "stop");
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> Main_app_stub::messages() const {
  // Posted messages are handled asynchronously: the stand-in confirms a sync request only once it
  // has handled every message waiting for it.
  if (pid_ >= 0) {
    fs::path synced = stop_.string() + ".synced";
    fs::remove(synced);
    write_file(stop_.string() + ".sync", "");
    wait_until("the stand-in main application to record its messages", std::chrono::seconds(30), [&] {
      siginfo_t ended{};  // a stand-in that ended (after WM_CLOSE) has recorded everything
      return fs::exists(synced) || (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                    ended.si_pid == pid_);
    });
  }
  std::vector<std::string> lines;
  std::istringstream in(read_file(record_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void Scenario::SetUp() {
  if (is_windows() && std::getenv("WQ_E2E_WINE") == nullptr) {
    GTEST_SKIP() << "Wine scenarios run from scripts/test (WQ_E2E_WINE=1)";
  }
}

std::string target_name(const ::testing::TestParamInfo<Target>& info) {
  return info.param == Target::host ? "host" : "win64";
}

std::string shell_output(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

bool window_shown(const std::string& title) { return !shell_output("xdotool search --name '" + title + "'").empty(); }

bool window_appears(const std::string& title) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!window_shown(title)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

std::string window_names() { return shell_output("xdotool search --name . getwindowname %@ 2>&1"); }

void wait_for_window(const std::string& title) {
  ASSERT_TRUE(window_appears(title)) << "the window \"" << title << "\" did not appear; the display shows:\n"
                                     << window_names();
}

namespace {

// What a window manager sends when the user clicks a window's close box: the WM_DELETE_WINDOW
// protocol message. Wine turns it into WM_SYSCOMMAND SC_CLOSE, as a click on the close box of a
// Windows window does.
void send_close_request(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

}  // namespace

// Keys go to the window that has the input focus: a dialog that is shown but not yet focused (a
// busy machine) would lose them. Waits up to 10 s for the focus, then answers anyway.
void wait_for_focus(const std::string& title_pattern) {
  std::regex title(title_pattern);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::string focused = shell_output("xdotool getwindowfocus getwindowname 2>/dev/null");
    while (!focused.empty() && focused.back() == '\n') focused.pop_back();
    if (std::regex_search(focused, title) || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void answer_question(Answer answer) {
  ASSERT_NO_FATAL_FAILURE(wait_for_window(question_title_pattern));
  wait_for_focus(question_title_pattern);
  switch (answer) {
    case Answer::go_ahead:
      xdotool("key Tab");  // from the default "keep" button to the go-ahead button
      xdotool("key Return");
      break;
    case Answer::keep:
      xdotool("key Return");  // the default button
      break;
    case Answer::escape:
      xdotool("key Escape");
      break;
    case Answer::close_box: {
      std::string found = shell_output(std::string("xdotool search --name '") + question_title_pattern + "'");
      ASSERT_FALSE(found.empty());
      send_close_request(std::stoul(found));
      break;
    }
    case Answer::none:
      break;
  }
}

void xdotool(const std::string& arguments) {
  ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

void wait_for_dialog(const std::string& title) {
  ASSERT_NO_FATAL_FAILURE(wait_for_window(title));
  wait_for_focus(title);
}

}  // namespace E2e

// End-to-end harness: runs the built WrenquillUrl in a fresh temporary application directory, on
// the host build directly and on the 64-bit Windows build under Wine, so that one table of
// scenarios checks both. Under Wine the program gets its exact raw command line through a small
// launcher, and a stand-in main application records the messages the program sends it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace E2e {

enum class Target { host, win64 };
inline void PrintTo(Target target, std::ostream* out) { *out << (target == Target::host ? "host" : "win64"); }

// How a scenario answers the question a link asks before it replaces something or adds code.
// none: nobody answers (the host build runs without a terminal; under Wine no question may come).
// The host build gets the others on a pseudo-terminal as "yes" or "no"; under Wine they are keys
// and window commands sent to the question dialog through the X server.
enum class Answer { none, go_ahead, keep, escape, close_box };

struct Run_options {
  std::filesystem::path working_dir;  // default: the application directory
  std::vector<std::pair<std::string, std::string>> env;
  std::chrono::seconds timeout{60};
  // Runs with different tags keep their output and command-line files apart, so that they can run in
  // one folder at the same time.
  std::string files_tag;
  Answer answer = Answer::none;
  std::string terminal_input;  // host: lines typed after the answer (for a later prompt)
  // host: how long after the start the answer is typed (a user who takes their time)
  std::chrono::milliseconds answer_after{0};
};

struct Run_result {
  int exit_code = -1;
  // The host build's notice (its standard error, or its last line on a terminal), without "\n":
  // "Successfully applied", "Not applied: <reason>", "Nothing to change: <what>".
  std::string notice;
  std::string terminal;  // host, on a pseudo-terminal: everything the program wrote there
};

// Whether a line is one of the program's notices, in English or German.
bool is_notice_line(const std::string& line);

// The exit status the host build's notice goes with: 0 applied or nothing to change, 1 not applied,
// 2 kept by the user's answer (no notice).
int expected_exit_code(const Run_result& result);

// Why Wine's loader ended a Windows process before any of its code ran (a DLL that did not load or
// initialise; Wine says so on its error channel and the process ends with 0xC0000142 or
// 0xC0000135; or the page shared with every process could not be mapped, and Wine exits with 1
// before loading any DLL), or empty when the process ran. exit_code is the Unix exit status of the
// wine process.
std::string wine_start_failure(int exit_code, const std::string& output);

// Notes a Windows program that Wine failed to start and that is started again: on standard output
// and in the file WQ_E2E_RETRY_LOG names (scripts/test prints it at the end).
void log_wine_restart(const std::string& what, const std::string& cause);

// The Windows form of a host path under Wine's drive Z:.
std::string windows_path(const std::filesystem::path& path);

// Runs a host program on a pseudo-terminal that the given input is typed into (without echo, after
// options.answer_after); returns its exit code and fills output with what it wrote.
int run_on_terminal(const std::vector<std::string>& argv, const Run_options& options, const std::string& input,
                    std::string& output);

// Runs a host program and waits for it; returns its exit code (-1 when it could not run or
// timed out, in which case it is killed). Standard output and error go to the given file.
int run_host_program(const std::vector<std::string>& argv, const Run_options& options,
                     const std::filesystem::path& output_file);

// The folder holding the built programs of a target (WQ_HOST_BIN / WQ_WIN64_BIN).
std::filesystem::path bin_dir(Target target);

// Runs a Windows test helper of the win64 build under Wine, in the scenario's prefix; returns its
// exit code and puts what it printed into output.
int run_windows_helper(const std::string& helper, const std::vector<std::string>& arguments, std::string& output);

// A Windows test helper of the win64 build running under Wine beside the scenario, in its prefix.
// The destructor waits for it to end (and kills it after 60 s).
class Windows_helper_process {
 public:
  Windows_helper_process(const std::string& helper, const std::vector<std::string>& arguments);
  Windows_helper_process(const Windows_helper_process&) = delete;
  Windows_helper_process& operator=(const Windows_helper_process&) = delete;
  ~Windows_helper_process();

 private:
  std::filesystem::path output_;
  int pid_ = -1;
};

// The screen's scale in the scenario's Wine prefix (LogPixels: 96 is 100 %), for the programs started
// from now on. Restores 100 % when it goes.
class Wine_screen_scale {
 public:
  explicit Wine_screen_scale(int dpi);
  Wine_screen_scale(const Wine_screen_scale&) = delete;
  Wine_screen_scale& operator=(const Wine_screen_scale&) = delete;
  ~Wine_screen_scale();
};

// A default mail program registered in the scenario's Wine prefix (the default value of
// Software\Clients\Mail under HKCU or HKLM), as the crash report mailer looks for it before it
// offers a mail, or (registered false) none under that root; the key is put back as it was when
// it goes.
class Wine_mail_program {
 public:
  explicit Wine_mail_program(const std::string& root = "HKCU", bool registered = true);
  Wine_mail_program(const Wine_mail_program&) = delete;
  Wine_mail_program& operator=(const Wine_mail_program&) = delete;
  ~Wine_mail_program();

 private:
  std::string key_;
  std::filesystem::path saved_;
  bool had_key_ = false;
};

// A certificate authority (a DER file) among the trusted roots of the scenario's Wine prefix, for
// the programs started from now on. Removed again when it goes, so the prefix's other scenarios do
// not trust it. added() tells whether the prefix took it.
class Wine_trusted_root {
 public:
  explicit Wine_trusted_root(const std::filesystem::path& certificate_der);
  Wine_trusted_root(const Wine_trusted_root&) = delete;
  Wine_trusted_root& operator=(const Wine_trusted_root&) = delete;
  ~Wine_trusted_root();
  bool added() const { return added_; }
  const std::string& report() const { return report_; }  // what the helper printed

 private:
  std::filesystem::path certificate_der_;
  bool added_ = false;
  std::string report_;
};

class App_dir {
 public:
  // folder: the application directory's name (UTF-8), "app" unless a test needs another.
  explicit App_dir(Target target, const std::string& folder = "app");
  App_dir(const App_dir&) = delete;
  App_dir& operator=(const App_dir&) = delete;
  ~App_dir();

  Target target() const { return target_; }
  const std::filesystem::path& path() const { return app_; }
  // A path below the application directory, written with "/".
  std::filesystem::path file(const std::string& relative) const;
  // A scratch folder outside the application directory.
  const std::filesystem::path& scratch() const { return scratch_; }
  std::filesystem::path program() const;

  // Under Wine, a run that Wine's loader ended before any of the program's code ran is started
  // again (three attempts, each logged); a run in which the program ran counts as it ended.
  Run_result run(const std::string& command_line, const Run_options& options = {}) const;

  // Copies a Windows test helper from the win64 build into the application directory.
  void add_windows_helper(const std::string& helper, const std::string& as_name) const;

 private:
  // What each run wrote besides the notice (under Wine: the launcher's and Wine's error
  // and DLL messages), printed with the program's log when the scenario fails.
  struct Run_record {
    std::string command_line;
    int exit_code;
    std::string output;
  };
  void record(const std::string& command_line, int exit_code, const std::string& output) const;
  void print_records_of_failed_scenario() const;

  Target target_;
  std::filesystem::path root_;
  std::filesystem::path app_;
  std::filesystem::path scratch_;
  int failures_at_start_;
  mutable std::mutex records_mutex_;
  mutable std::vector<Run_record> records_;
};

// The stand-in main application (Wine only): a "wq_main_control" window recording its messages.
class Main_app_stub {
 public:
  explicit Main_app_stub(const App_dir& dir);
  Main_app_stub(const Main_app_stub&) = delete;
  Main_app_stub& operator=(const Main_app_stub&) = delete;
  ~Main_app_stub();

  // "notify <wParam> <lParam>" and "WM_CLOSE" lines, in arrival order.
  std::vector<std::string> messages() const;
  // The Windows process id of the stand-in.
  unsigned process_id() const { return process_id_; }
  // Whether the stand-in still runs; waits up to the given time for it to end.
  bool running_after(std::chrono::milliseconds wait);

 private:
  Main_app_stub(const App_dir& dir, const std::string& name);
  std::filesystem::path record_;
  std::filesystem::path ready_;
  std::filesystem::path stop_;
  int pid_ = -1;
  unsigned process_id_ = 0;
};

// Waits until the condition holds, checking it every 20 ms. When it does not hold within the
// timeout, a test failure names what the scenario waited for. Returns whether it held.
bool wait_until(const std::string& what, std::chrono::milliseconds timeout, const std::function<bool()>& condition);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// The Windows build's windows, seen on the test X display through xdotool.
std::string shell_output(const std::string& command);  // what the command printed
bool window_shown(const std::string& title);
bool window_appears(const std::string& title);   // within 30 s
std::string window_names();                      // of every window on the display, one a line
void wait_for_window(const std::string& title);  // a test failure after 30 s without it
// Sends keys or typing to the focused window. The window handles them in the order sent, but later:
// a scenario waits for their effect (a probe's answer, a window, the program's end).
void xdotool(const std::string& arguments);
// A dialog the keys go to: shown, and holding the keyboard focus (up to 10 s more).
void wait_for_dialog(const std::string& title);

// The question dialog's titles all end with "?", other windows' do not.
inline const char* const question_title_pattern = "\\?$";
// Waits for the question dialog and answers it as given (Wine only).
void answer_question(Answer answer);

// Base of every scenario suite: parameterised by the target.
class Scenario : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override;
  Target target() const { return GetParam(); }
  bool is_windows() const { return GetParam() == Target::win64; }
};

std::string target_name(const ::testing::TestParamInfo<Target>& info);

}  // namespace E2e

#define WQ_E2E_TARGETS(suite)                                                                    \
  INSTANTIATE_TEST_SUITE_P(Host, suite, ::testing::Values(E2e::Target::host), E2e::target_name); \
  INSTANTIATE_TEST_SUITE_P(Win64, suite, ::testing::Values(E2e::Target::win64), E2e::target_name)

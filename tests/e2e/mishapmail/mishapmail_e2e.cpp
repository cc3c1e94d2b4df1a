// The crash report mailer run as a program: the host build hands the mail to a recording
// "xdg-email" found on PATH; the Windows build, under Wine, to a recording Simple MAPI provider in
// the prefix's system directory (installed by run_win64.sh). Each run gets a fresh working folder
// that also holds the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using E2e::Target;
using E2e::windows_path;
using Test_support::read_file;
using Test_support::Temp_dir;
using Test_support::write_file;

struct Run_result {
  int exit_code = -1;
  std::string output;
};

// What the mail program received, in one form for both targets. The Windows record holds every
// field; `fields` keeps them for the checks that only make sense there.
struct Received {
  std::string address;
  std::string subject;
  std::string body;
  std::string attachment;
  std::map<std::string, std::string> fields;
};

// One working folder with a copy of the program, a place for the record and the fakes around it.
class Mailer_run {
 public:
  explicit Mailer_run(Target target) : target_(target) {
    if (target_ == Target::host) {
      fs::copy_file(WQ_HOST_MISHAPMAIL, dir_ / "mishapmail");
      fs::create_directories(dir_ / "fake-bin");
      write_file(dir_ / "fake-bin/xdg-email",
                 "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$WQ_XDG_RECORD\"\nexit ${WQ_XDG_RESULT:-0}\n");
      fs::permissions(dir_ / "fake-bin/xdg-email", fs::perms::owner_all);
    } else {
      fs::copy_file(fs::path(WQ_WIN64_BIN) / "mishapmail.exe", dir_ / "mishapmail.exe");
    }
  }

  const fs::path& dir() const { return dir_.path(); }
  Target target() const { return target_; }

  // The absolute path the mail program should get for a file in the working folder.
  std::string absolute(const std::string& name) const {
    return target_ == Target::host ? (dir() / name).string() : windows_path(dir() / name);
  }

  // Runs the program with these arguments; `result` is what the fake mail program answers.
  // on_terminal: standard output is a terminal (Windows: a console), which gets what is written to
  // it whole in output.
  Run_result run(const std::vector<std::string>& arguments, int result = 0, std::map<std::string, std::string> env = {},
                 bool on_terminal = false) {
    fs::path output_file = dir() / "output.txt";
    std::vector<std::string> argv;
    if (target_ == Target::host) {
      argv.push_back((dir() / "mishapmail").string());
      env["PATH"] = (dir() / "fake-bin").string();
      env["WQ_XDG_RECORD"] = record_path().string();
      env["WQ_XDG_RESULT"] = std::to_string(result);
    } else {
      const char* wine = std::getenv("WQ_WINE");
      argv = {wine ? wine : "/usr/lib/wine/wine64", windows_path(dir() / "mishapmail.exe")};
      env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;mapi32=n";
      env["WQ_MAPI_RECORD"] = windows_path(record_path());
      env["WQ_MAPI_RESULT"] = std::to_string(result);
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    E2e::Run_options options;
    options.working_dir = dir();
    options.env = {env.begin(), env.end()};
    Run_result outcome;
    if (on_terminal) {
      outcome.exit_code = E2e::run_on_terminal(argv, options, "", outcome.output);
    } else {
      outcome.exit_code = E2e::run_host_program(argv, options, output_file);
      outcome.output = read_file(output_file);
    }
    // Windows writes its text-mode line ends.
    for (size_t at; (at = outcome.output.find("\r\n")) != std::string::npos;) outcome.output.erase(at, 1);
    return outcome;
  }

  bool offered() const { return fs::exists(record_path()); }
  std::string record() const { return read_file(record_path()); }

  Received received() const { return target_ == Target::host ? from_xdg_email() : from_simple_mapi(); }

 private:
  fs::path record_path() const { return dir() / "record.txt"; }

  Received from_xdg_email() const {
    std::vector<std::string> args;
    std::istringstream in(record());
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    Received mail;
    EXPECT_FALSE(args.empty() || args[0] != "--utf8") << "texts must be marked as UTF-8";
    for (size_t i = 1; i + 1 < args.size(); i += 2) {
      mail.fields[args[i]] = args[i + 1];
    }
    EXPECT_EQ(args.size() % 2, 1u) << "every option has its value";
    mail.address = mail.fields["--to"];
    mail.subject = mail.fields["--subject"];
    mail.body = mail.fields["--body"];
    mail.attachment = mail.fields["--attach"];
    return mail;
  }

  Received from_simple_mapi() const {
    Received mail;
    std::istringstream in(record());
    for (std::string line; std::getline(in, line);) {
      size_t equals = line.find('=');
      if (equals != std::string::npos) mail.fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    auto text = [&](const std::string& name) {
      const std::string& value = mail.fields[name];
      EXPECT_TRUE(value.size() >= 2 && value.front() == '"' && value.back() == '"') << name << " is " << value;
      return value.size() >= 2 ? value.substr(1, value.size() - 2) : value;
    };
    mail.address = text("recip.address");
    mail.subject = text("message.subject");
    mail.body = text("message.note_text");
    mail.attachment = text("file.path_name");
    return mail;
  }

  Target target_;
  Temp_dir dir_;
};

std::string target_name(const testing::TestParamInfo<Target>& info) {
  return info.param == Target::host ? "Host" : "Win64";
}

// The address as the mail program gets it: Simple MAPI wants the address type in front.
std::string address(Target target, const std::string& email) {
  return target == Target::host ? email : "SMTP:" + email;
}

// Under Wine a default mail program is registered for every test, as the mailer offers a mail only
// where one is; a test that needs none takes it away.
class Mailer_test : public testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    if (GetParam() == Target::win64) mail_program_.emplace();
  }
  std::optional<E2e::Wine_mail_program> mail_program_;
};

class Mailer : public Mailer_test {};

TEST_P(Mailer, hands_over_the_mail_with_the_file_made_absolute) {
  Mailer_run mailer(GetParam());
  Run_result result = mailer.run({"--email=crash@example.com", "--file=crash.dmp", "--subject=Crash in 4.2",
                                  "--message=It crashed. Twice, even =)", "--extra=ignored"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  Received mail = mailer.received();
  EXPECT_EQ(mail.address, address(GetParam(), "crash@example.com"));
  EXPECT_EQ(mail.subject, "Crash in 4.2");
  EXPECT_EQ(mail.body, "It crashed. Twice, even =)");
  EXPECT_EQ(mail.attachment, mailer.absolute("crash.dmp"));
}

TEST_P(Mailer, reads_the_options_as_given) {
  struct Case {
    std::vector<std::string> arguments;
    std::string email, subject, body, file;
  };
  for (const Case& c : {
           Case{{"--email=a", "--email=b", "--message=x=y"}, "b", "", "x=y", ""},
           Case{{"--subject=S", "--subject=", "-subject=x", "--subject", "--message=m"}, "", "", "m", ""},
           Case{{"--subject=Absturz \xC3\xBC"
                 "ber",
                 "--file=logs/../crash dump.dmp"},
                "",
                "Absturz \xC3\xBC"
                "ber",
                "",
                "crash dump.dmp"},
       }) {
    Mailer_run mailer(GetParam());
    EXPECT_EQ(mailer.run(c.arguments).exit_code, 0);
    Received mail = mailer.received();
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(mail.address, address(GetParam(), c.email));
    EXPECT_EQ(mail.subject, c.subject);
    EXPECT_EQ(mail.body, c.body);
    EXPECT_EQ(mail.attachment, c.file.empty() ? "" : mailer.absolute(c.file));
  }
}

TEST_P(Mailer, an_absolute_file_stays_as_it_is) {
  Mailer_run mailer(GetParam());
  std::string file = mailer.absolute("dumps/crash.dmp");
  mailer.run({"--email=a@b.c", "--file=" + file});
  EXPECT_EQ(mailer.received().attachment, file);
}

TEST_P(Mailer, without_arguments_writes_the_usage_and_offers_nothing) {
  Mailer_run mailer(GetParam());
  Run_result result = mailer.run({});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.output.starts_with("Usage:\n\tmishapmail --email=")) << result.output;
  EXPECT_TRUE(result.output.ends_with("--message=\"[some message]\"\n\n")) << result.output;
  EXPECT_FALSE(mailer.offered());
}

INSTANTIATE_TEST_SUITE_P(Host, Mailer, testing::Values(Target::host), target_name);
INSTANTIATE_TEST_SUITE_P(Win64, Mailer, testing::Values(Target::win64), target_name);

// Simple MAPI: the result of the send decides the line written; the exit code is 0 only when the
// mail program took the mail or the user cancelled it.
class Mailer_simple_mapi : public Mailer_test {};

TEST_P(Mailer_simple_mapi, tells_the_result_of_the_send) {
  struct Case {
    int result;
    std::string output;  // "%s" stands for the absolute attachment path
    int exit_code;
  };
  for (const Case& c : {Case{0, "", 0}, Case{1, "Sending encountered error 1\n", 0},
                        Case{11, "Couldn't find attachment '%s'\n", 1}, Case{2, "Sending encountered error 2\n", 1},
                        Case{26, "Sending encountered error 26\n", 1}}) {
    Mailer_run mailer(GetParam());
    Run_result result = mailer.run({"--email=a@b.c", "--file=crash.dmp"}, c.result);
    std::string expected = c.output;
    if (size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, mailer.absolute("crash.dmp"));
    EXPECT_EQ(result.output, expected) << "result " << c.result;
    EXPECT_EQ(result.exit_code, c.exit_code) << "result " << c.result;
  }
}

// The provider exports MAPIInitialize and MAPIUninitialize too: Simple MAPI needs neither, and
// neither is called. The dialog has no parent window and may ask the user to log on.
TEST_P(Mailer_simple_mapi, fills_every_field_and_calls_only_the_send) {
  Mailer_run mailer(GetParam());
  mailer.run({"--email=a@b.c", "--subject=S", "--message="});
  EXPECT_EQ(mailer.record(),
            "loaded_from=C:\\windows\\system32\\mapi32.dll\n"
            "MAPISendMailW session=0 parent=0 flags=9 reserved=0\n"
            "message.reserved=0\n"
            "message.subject=\"S\"\n"
            "message.note_text=\"\"\n"
            "message.message_type=null\n"
            "message.date_received=null\n"
            "message.conversation_id=null\n"
            "message.flags=0\n"
            "message.originator=null\n"
            "message.recip_count=1\n"
            "recip.reserved=0\n"
            "recip.class=1\n"
            "recip.name=null\n"
            "recip.address=\"SMTP:a@b.c\"\n"
            "recip.eid_size=0\n"
            "recip.entry_id=null\n"
            "message.file_count=1\n"
            "file.reserved=0\n"
            "file.flags=0\n"
            "file.position=-1\n"
            "file.path_name=\"\"\n"
            "file.file_name=null\n"
            "file.file_type=null\n");
}

TEST_P(Mailer_simple_mapi, never_loads_a_mapi32_beside_the_program_or_in_the_working_folder) {
  Mailer_run mailer(GetParam());
  fs::copy_file(fs::path(WQ_WIN64_BIN) / "mapi32_rec.dll", mailer.dir() / "mapi32.dll");
  mailer.run({"--email=a@b.c"});
  EXPECT_EQ(mailer.received().fields["loaded_from"], "C:\\windows\\system32\\mapi32.dll");
}

// Puts another provider in the prefix's system directory for one test, or none for an empty name
// (run_win64.sh installed the full recording one, which is put back afterwards).
class Installed_provider {
 public:
  explicit Installed_provider(const std::string& library) { install(library); }
  Installed_provider(const Installed_provider&) = delete;
  Installed_provider& operator=(const Installed_provider&) = delete;
  ~Installed_provider() {
    std::error_code ignored;
    fs::remove(system_mapi().string() + ".loaded", ignored);  // the planted library's mark
    install("mapi32_rec.dll");
  }

 private:
  static fs::path system_mapi() {
    const char* prefix = std::getenv("WINEPREFIX");
    return fs::path(prefix ? prefix : "") / "drive_c/windows/system32/mapi32.dll";
  }
  static void install(const std::string& library) {
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr);
    fs::remove(system_mapi());
    if (!library.empty()) fs::copy_file(fs::path(WQ_WIN64_BIN) / library, system_mapi());
  }
};

// Mail programs with Simple MAPI alone, or only its narrow entry point, still get the mail.
TEST_P(Mailer_simple_mapi, hands_the_mail_to_providers_without_extended_or_wide_entries) {
  struct Case {
    const char* library;
    std::string calls;  // the record's lines that name a call, in order
  };
  for (const Case& c :
       {Case{"mapi32_rec.dll", "MAPISendMailW|"},
        Case{"mapi32_rec_simple.dll", "MAPISendMailW|"}, Case{"mapi32_rec_ansi.dll", "MAPISendMail|"}}) {
    SCOPED_TRACE(c.library);
    Installed_provider provider(c.library);
    Mailer_run mailer(GetParam());
    Run_result result = mailer.run({"--email=a@b.c", "--file=crash.dmp",
                                    "--subject=Absturz \xC3\xBC"
                                    "ber"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "");
    std::string calls;
    std::istringstream in(mailer.record());
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("MAPI")) calls += line.substr(0, line.find(' ')) + "|";
    }
    EXPECT_EQ(calls, c.calls);
    Received mail = mailer.received();
    EXPECT_EQ(mail.address, "SMTP:a@b.c");
    EXPECT_EQ(mail.subject,
              "Absturz \xC3\xBC"
              "ber");
    EXPECT_EQ(mail.attachment, mailer.absolute("crash.dmp"));
  }
}

// A console gets the text whole, letters outside its code page included.
TEST_P(Mailer_simple_mapi, writes_to_a_console_letters_outside_its_code_page) {
  Mailer_run mailer(GetParam());
  const std::string name = "r\xC3\xA9sum\xC3\xA9 \xD0\x96.dmp";  // "résumé Ж.dmp"
  Run_result result =
      mailer.run({"--email=a@b.c", "--file=" + name}, 11, {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, true);
  EXPECT_EQ(result.exit_code, 1);  // the attachment was not found
  EXPECT_NE(result.output.find("Couldn't find attachment '" + mailer.absolute(name) + "'\n"), std::string::npos)
      << result.output;
}

// A file gets the whole line in the ANSI code page (Wine's for C.UTF-8 is 1252): a letter the code
// page cannot hold becomes "?" and the rest of the line still follows.
TEST_P(Mailer_simple_mapi, writes_to_a_file_the_whole_line_in_the_ansi_code_page) {
  Mailer_run mailer(GetParam());
  const std::string name = "r\xC3\xA9sum\xC3\xA9 \xD0\x96.dmp";  // "résumé Ж.dmp"
  Run_result result = mailer.run({"--email=a@b.c", "--file=" + name}, 11, {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(result.exit_code, 1);  // the attachment was not found
  std::string path = mailer.absolute(name);
  path.replace(path.size() - name.size(), name.size(), "r\xE9sum\xE9 ?.dmp");
  EXPECT_EQ(result.output, "Couldn't find attachment '" + path + "'\n");
}

// No "mapi32.dll", one that offers no way to send, or no registered mail program (Windows' own
// mapi32.dll is there on every machine): the user is told, the exit code is 1, nothing is offered.
TEST_P(Mailer_simple_mapi, says_so_when_no_mail_program_can_be_reached) {
  struct Case {
    const char* library;
    bool registered;
  };
  for (const Case& c : {Case{"", true}, Case{"wq_planted_dll.dll", true}, Case{"mapi32_rec.dll", false}}) {
    SCOPED_TRACE(std::string(c.library) + (c.registered ? " registered" : " not registered"));
    Installed_provider provider(c.library);
    std::optional<E2e::Wine_mail_program> none_for_the_machine;
    if (!c.registered) {
      mail_program_.reset();
      none_for_the_machine.emplace("HKLM", false);  // Wine registers a mail program of its own there
    }
    Mailer_run mailer(GetParam());
    Run_result result = mailer.run({"--email=a@b.c", "--file=crash.dmp"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, "No mail program could be reached: the crash report was not sent.\n");
    EXPECT_FALSE(mailer.offered());
  }
}

// The machine's registration counts as well as the user's.
TEST_P(Mailer_simple_mapi, offers_the_mail_with_a_mail_program_registered_for_the_machine) {
  mail_program_.reset();
  E2e::Wine_mail_program machine("HKLM");
  Mailer_run mailer(GetParam());
  EXPECT_EQ(mailer.run({"--email=a@b.c"}).exit_code, 0);
  EXPECT_EQ(mailer.received().address, "SMTP:a@b.c");
}

INSTANTIATE_TEST_SUITE_P(Win64, Mailer_simple_mapi, testing::Values(Target::win64), target_name);

// xdg-email: its exit code decides the line written and, as with Simple MAPI, any failure ends
// with exit code 1; without the program nothing is offered and the user is told.
class Mailer_xdg_email : public testing::TestWithParam<Target> {};

TEST_P(Mailer_xdg_email, tells_the_result_of_the_composer) {
  struct Case {
    int exit_code;
    std::string output;
  };
  for (const Case& c : {Case{0, ""}, Case{2, "Couldn't find attachment '%s'\n"},
                        Case{1, "Sending encountered error 2\n"}, Case{4, "Sending encountered error 2\n"}}) {
    Mailer_run mailer(GetParam());
    Run_result result = mailer.run({"--email=a@b.c", "--file=crash.dmp"}, c.exit_code);
    std::string expected = c.output;
    if (size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, mailer.absolute("crash.dmp"));
    EXPECT_EQ(result.output, expected) << "exit code " << c.exit_code;
    EXPECT_EQ(result.exit_code, c.exit_code == 0 ? 0 : 1) << "exit code " << c.exit_code;
  }
}

TEST_P(Mailer_xdg_email, leaves_out_empty_parts_and_keeps_odd_addresses_apart) {
  Mailer_run mailer(GetParam());
  mailer.run({"--email=-not-an-option", "--subject=", "--message=m"});
  const char expected[] = "--utf8\0--to\0-not-an-option\0--body\0m\0";
  EXPECT_EQ(mailer.record(), std::string(expected, sizeof expected - 1));
}

TEST_P(Mailer_xdg_email, says_so_without_xdg_email) {
  Mailer_run mailer(GetParam());
  fs::remove(mailer.dir() / "fake-bin/xdg-email");
  Run_result result = mailer.run({"--email=a@b.c", "--file=crash.dmp"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.output, "No mail program could be reached: the crash report was not sent.\n");
  EXPECT_FALSE(mailer.offered());
}

INSTANTIATE_TEST_SUITE_P(Host, Mailer_xdg_email, testing::Values(Target::host), target_name);

}  // namespace

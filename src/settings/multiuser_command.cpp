// The multiuser command. The new settings are written beside "multiuser.json" and put in its place
// only once complete, so a run that fails or is ended while the user is still choosing a name
// leaves the team configuration the main application already has. A file that holds something
// other than JSON is the user's damaged file: the link fails and leaves it. The payload carries the
// account's secret: nothing of it is ever logged.
#include "settings/multiuser_command.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "settings/account_change.h"
#include "settings/friendly_name.h"
#include "util/app_files.h"
#include "util/encodings.h"
#include "util/json_payload.h"

namespace Settings {

namespace {

// Writes a file by way of a temporary sibling. Whether the target itself can be written is checked
// up front (without changing it), so a file that could not be replaced is reported before the
// user is asked anything.
class Replacement_file {
 public:
  explicit Replacement_file(std::filesystem::path target) : target_(std::move(target)), temporary_(target_) {
    temporary_ += "." + std::to_string(Platform::process_id()) + ".tmp";
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
    ready_ = out_.is_open() && target_writable();
  }
  Replacement_file(const Replacement_file&) = delete;
  Replacement_file& operator=(const Replacement_file&) = delete;
  ~Replacement_file() {
    if (committed_) return;
    out_.close();
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }

  bool ready() const { return ready_; }

  bool commit(const std::string& content) {
    out_.write(content.data(), static_cast<std::streamsize>(content.size()));
    out_.close();
    if (out_.fail()) return false;
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    committed_ = !error;
    return committed_;
  }

 private:
  bool target_writable() const {
    std::error_code error;
    if (!std::filesystem::exists(target_, error)) return !error;
    std::ofstream probe(target_, std::ios::binary | std::ios::app);  // opens without changing the file
    return probe.is_open();
  }

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::ofstream out_;
  bool ready_ = false;
  bool committed_ = false;
};

Util::Outcome not_writable(const std::u16string& file_path) {
  std::u16string folder = std::filesystem::path(file_path).parent_path().u16string();
  return Util::Outcome::failed({u"The team settings could not be written to {folder}.", {{u"folder", folder}}});
}

// The same words as for a damaged store: the file is the user's and stays as it is.
Util::Outcome damaged(const std::u16string& file_path) {
  std::u16string file = std::filesystem::path(file_path).make_preferred().u16string();
  return Util::Outcome::failed({u"The file {file} is damaged; it was left as it is.", {{u"file", file}}});
}

Util::Outcome write_settings(const std::u16string& file_path, std::u16string_view payload, Friendly_name_asker ask) {
  Util::Step_or<Team_account> read = read_team_account(payload);
  if (read.stopped()) return read.outcome();
  const Team_account& account = *read;
  if (team_settings_damaged(std::filesystem::path(file_path))) return damaged(file_path);

  Replacement_file file{std::filesystem::path(file_path)};
  if (!file.ready()) return not_writable(file_path);
  if (!confirm_account_change(std::filesystem::path(file_path), account)) return Util::Outcome::kept();

  std::u16string name = u"friendly user name";
  ask(name);
  return file.commit(account.file_content(name)) ? Util::Outcome::applied() : not_writable(file_path);
}

// The file beside the program, reached by its wide name: a folder named outside the ANSI code page
// (the user's name in a per-user installation) is the same folder, not a best-fit look-alike.
std::u16string multiuser_file_path() {
  return Util::module_directory() + Platform::path_separator + std::u16string(Util::App_files::multiuser_json);
}

}  // namespace

Util::Outcome write_multiuser_settings(const std::u16string& file_path, std::u16string_view payload,
                                       Friendly_name_asker ask) {
  try {
    return write_settings(file_path, payload, ask);
  } catch (const nlohmann::json::exception& error) {
    return Util::damaged_payload(error);  // text that cannot be written out as JSON (invalid UTF-8)
  } catch (const std::exception&) {
    // no log line: the message could quote the payload, which holds the secret
    return not_writable(file_path);
  }
}

Util::Outcome handle_multiuser(std::u16string_view payload) {
  try {
    return write_multiuser_settings(multiuser_file_path(), payload, ask_friendly_name);
  } catch (const std::exception&) {
    return Util::Outcome::failed(u"The team settings could not be written.");
  }
}

}  // namespace Settings

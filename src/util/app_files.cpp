// The application directory and the table of file names the subsystems share.
#include "util/app_files.h"

#include <stdexcept>
#include <utility>

namespace Util {

namespace {

// Being local to the function, the string is constructed on first use, whichever caller comes
// first. The reference lets the setter and module_directory share it.
std::u16string& directory_set_by_test() {
  static std::u16string directory;
  return directory;
}

}  // namespace

std::u16string set_application_directory(std::u16string directory) {
  // A test can pass the returned value back to restore the earlier state; an empty one brings back
  // the executable's directory.
  return std::exchange(directory_set_by_test(), std::move(directory));
}

std::u16string module_directory() {
  if (!directory_set_by_test().empty()) return directory_set_by_test();
  std::u16string path = Platform::module_file_name();
  size_t separator = path.rfind(Platform::path_separator);
  if (separator == std::u16string::npos) throw std::out_of_range("module_directory: no directory in module path");
  return path.substr(0, separator);
}

std::u16string replace_extension(std::u16string_view path, std::u16string_view extension) {
  // Both kinds of slash count on every platform. A dot before name_start belongs to a folder: in
  // "dir.d/tool" the dot is at 3 and the name starts at 6, so ".log" is appended, giving
  // "dir.d/tool.log". The extension must bring its own dot.
  size_t name_start = path.find_last_of(u"\\/");
  name_start = name_start == std::u16string_view::npos ? 0 : name_start + 1;
  size_t dot = path.rfind(u'.');
  size_t stem_end = dot != std::u16string_view::npos && dot >= name_start ? dot : path.size();
  std::u16string result(path.substr(0, stem_end));
  result.append(extension);
  return result;
}

std::u16string application_file(std::u16string_view relative_name) {
  std::u16string path = module_directory();
  path.push_back(Platform::path_separator);
  path.append(relative_name);
  return path;
}

std::u16string backup_file_path(std::u16string_view directory, std::u16string_view database_path) {
  // With "bak" and "plugins/a.db", where "/" is the separator, the result is "bak/a.db".
  size_t separator = database_path.find_last_of(Platform::path_separator);
  std::u16string path(directory);
  path.push_back(Platform::path_separator);
  path.append(separator == std::u16string_view::npos ? database_path : database_path.substr(separator + 1));
  return path;
}

std::optional<std::u16string> virtual_store_path(std::u16string_view path, std::u16string_view local_app_data) {
  // The length is tested first so that the indexing stays in range; relative and network paths
  // fail the drive test.
  bool drive = path.size() > 3 && path[1] == u':' && path[2] == u'\\' &&
               ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  if (!drive || local_app_data.empty()) return std::nullopt;
  // Dropping two characters removes "C:" but keeps the backslash after it, which joins the rest to
  // VirtualStore.
  return std::u16string(local_app_data) + u"\\VirtualStore" + std::u16string(path.substr(2));
}

namespace App_files {

std::u16string plugins_folder() { return std::u16string(u"plugins") + Platform::path_separator; }
std::u16string word_expansions_db() { return plugins_folder() + u"word_expansions.db"; }
std::u16string code_storage_db() { return plugins_folder() + u"code_storage.db"; }

std::u16string quick_act_db() {
  // The cached path is relative, so a later set_application_directory does not make it stale.
  static const std::u16string path = plugins_folder() + u"quick_act.db";
  return path;
}

}  // namespace App_files

}  // namespace Util

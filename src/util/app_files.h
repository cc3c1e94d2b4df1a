// Where the system's files live: the directory of the running executable (the application
// directory, shared with the main application) and the names of the files inside and around it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace Util {

// The application directory, without a trailing separator. Throws std::out_of_range when the
// platform gives no file name or one without a separator.
std::u16string module_directory();

// Tests run whole commands on a folder of their own: while a directory is set here, it stands for
// the application directory. Returns the previous one; empty means none. The programs never set it.
std::u16string set_application_directory(std::u16string directory);

// The executable's path with its extension (from the last "." of the file name) replaced, or
// the extension appended when it has none: used for the ".log" and ".lng" files.
std::u16string replace_extension(std::u16string_view path, std::u16string_view extension);

// application directory + separator + relative name (itself joined with the separator).
std::u16string application_file(std::u16string_view relative_name);

// Where a store keeps the backup of its file: directory + separator + the file name of
// database_path (the part after its last separator, or the whole path when it has none).
std::u16string backup_file_path(std::u16string_view directory, std::u16string_view database_path);

// Where Windows' file virtualisation put the writes of a program without a manifest to the file at
// path ("C:\\Program Files\\X\\a.db"): the same path below VirtualStore in the user's local
// application data folder. None for a path without a drive or without that folder.
std::optional<std::u16string> virtual_store_path(std::u16string_view path, std::u16string_view local_app_data);

namespace App_files {
// Relative names below the application directory, joined with the platform's separator so that on
// Windows they read exactly "plugins\\word_expansions.db" and so on.
std::u16string plugins_folder();  // "plugins" + separator
std::u16string word_expansions_db();
std::u16string code_storage_db();
std::u16string quick_act_db();  // the key-binding database, built once at start-up
inline constexpr std::u16string_view kv_store_db = u"kv_store.db";
inline constexpr std::u16string_view multiuser_json = u"multiuser.json";
inline constexpr std::u16string_view trace_token = u"trace_token.txt";
inline constexpr std::u16string_view debug_token = u"debug_token.txt";
inline constexpr std::u16string_view crashdumps = u"crashdumps";
inline constexpr std::u16string_view updater = u"wq_updater.exe";
inline constexpr std::u16string_view main_application = u"Wrenquill.exe";
// Relative to the working directory, not to the application directory.
inline constexpr std::u16string_view snippets_db = u"snippets.db";
inline constexpr std::u16string_view log_switch = u"WrenquillUrl.log";
}  // namespace App_files

}  // namespace Util

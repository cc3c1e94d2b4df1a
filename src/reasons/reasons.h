// The one place that turns the cause of a failure into the reason the user is told: a store's
// fault (its kind, its file, what the system said) and a download's failure. The handlers and the
// link maker tell every failure through it, so a cause is worded the same wherever it ends, and
// nobody above it rebuilds a reason or guesses which file failed.
#pragma once

#include <optional>
#include <string>

#include "download/file_provider.h"
#include "platform/platform.h"
#include "util/outcome.h"
#include "util/status.h"

namespace Reasons {

// The virtualised copy of the file (util's virtual_store_path) when it exists.
std::optional<std::u16string> existing_virtual_store_copy(const std::u16string& file);

// What failure_outcome asks of the system about the file's folder (replaceable in tests, where the
// folder cannot be made to refuse its owner): whether a file can be created there, and the copy of
// the file that Windows' virtualisation kept for an older program without a manifest, if any.
struct Folder_checks {
  Platform::File_fault (*probe_write)(const std::u16string& folder) = Platform::probe_folder_write;
  std::optional<std::u16string> (*virtual_store_copy)(const std::u16string& file) = existing_virtual_store_copy;
};

// Why a command could not change the fault's file, for the user: naming its folder (or, for a
// damaged file, the file); a general reason for a failure that is no fault of the machine. A folder
// the user may not write is told as such, also when SQLite could only open the file read-only, with
// the virtualised copy the user's data may be in.
Util::Outcome failure_outcome(const Util::Storage_fault& fault, const Folder_checks& checks = {});
// Why the store at path could not be changed: the status's fault, which names its own file where it
// knows it, else the store's; a failure without a fault (or a success) is the general reason.
Util::Outcome failure_outcome(const Util::Status& status, const std::u16string& path);

// Why a package could not be downloaded.
Util::Outcome download_failure_outcome(const Updater::File_provider_exception& error);

}  // namespace Reasons

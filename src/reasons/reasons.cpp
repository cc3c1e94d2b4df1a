// The user's reasons for the causes of failures.
#include "reasons/reasons.h"

#include <filesystem>

#include "util/app_files.h"

namespace Reasons {

namespace {

using Kind = Util::Storage_fault_kind;

// What the user is told of a fault: its kind, or that the file's folder is not there.
struct Told {
  // When missing_folder is true, failure_outcome returns before it looks at this kind.
  Kind kind;
  bool missing_folder = false;
};

// A file the system could not open or write: what the operating system said is the better reason,
// or, when it said nothing useful (a file that could not be created is "not found" once SQLite's
// read-only retry failed too, whatever the first attempt met), what a probe of the folder finds.
// A file SQLite could open only read-only is probed too: a folder the user may not write (a program
// folder under Program Files) makes SQLite fall back to reading, and read-only is not the cause.
Told fault_to_tell(const Util::Storage_fault& fault, const std::u16string& folder, const Folder_checks& checks) {
  // Only these three kinds leave the cause open. Any other kind, such as damaged or in_use, is
  // passed on as it came, without probing the folder.
  if (fault.kind != Kind::cannot_open && fault.kind != Kind::io_error && fault.kind != Kind::read_only) {
    return {fault.kind};
  }
  // An os_error of 0 means there is no system code to classify; it becomes other, which leads to
  // the probe below.
  Platform::File_fault file_fault =
      fault.os_error ? Platform::classify_file_error(fault.os_error) : Platform::File_fault::other;
  // The probe's finding replaces the classification. A code classified as disk_full or in_use
  // skips the probe, unless the fault is read_only, and is told directly.
  if (fault.kind == Kind::read_only || file_fault == Platform::File_fault::other ||
      file_fault == Platform::File_fault::no_folder) {
    file_fault = checks.probe_write(folder);
  }
  // For a read-only fault the probe can change the answer only to no_permission. If it finds, say,
  // disk_full, the user is still told read_only.
  if (fault.kind == Kind::read_only && file_fault != Platform::File_fault::no_permission) return {fault.kind};
  switch (file_fault) {
    case Platform::File_fault::disk_full:
      return {Kind::disk_full};
    case Platform::File_fault::read_only:
      return {Kind::read_only};
    case Platform::File_fault::no_permission:
      return {Kind::no_permission};
    case Platform::File_fault::in_use:
      return {Kind::in_use};
    case Platform::File_fault::no_folder:
      // Only cannot_open and io_error get this far, as a read_only fault goes on only with
      // no_permission. The flag, not the kind, carries the finding.
      return {fault.kind, true};
    case Platform::File_fault::other:
      break;
  }
  // Neither the system code nor the probe gave a better reason, so cannot_open stays cannot_open
  // and io_error stays io_error.
  return {fault.kind};
}

}  // namespace

std::optional<std::u16string> existing_virtual_store_copy(const std::u16string& file) {
  std::optional<std::u16string> copy = Util::virtual_store_path(file, Platform::local_app_data_folder());
  std::error_code error;
  // The empty optional is tested first, so it is never dereferenced. With the error_code overload
  // a failed query does not throw: it counts as no copy, as does a directory at that path.
  if (!copy || !std::filesystem::is_regular_file(std::filesystem::path(*copy), error)) return std::nullopt;
  return copy;
}

namespace {

// The full path serves only to look up the copy; both messages name the folder, since that is what
// refuses the write.
Util::Outcome no_permission(const std::u16string& path, const std::u16string& folder, const Folder_checks& checks) {
  if (std::optional<std::u16string> copy = checks.virtual_store_copy(path)) {
    return Util::Outcome::failed({u"No permission to write to {folder}. The older copy in {copy} is not used.",
                                  {{u"folder", folder}, {u"copy", *copy}}});
  }
  return Util::Outcome::failed({u"No permission to write to {folder}.", {{u"folder", folder}}});
}

}  // namespace

Util::Outcome failure_outcome(const Util::Storage_fault& fault, const Folder_checks& checks) {
  // The folder is cut from the fault's file: C:/Data/a.db gives C:/Data. A bare file name gives an
  // empty folder, so callers should supply a path with its directory.
  std::filesystem::path file(fault.file);
  std::u16string folder = file.parent_path().u16string();
  Told told = fault_to_tell(fault, folder, checks);
  // This has to come before the switch: told.kind still holds cannot_open or io_error here, and
  // would produce that kind's wording instead.
  if (told.missing_folder) return Util::Outcome::failed({u"The folder {folder} is not there.", {{u"folder", folder}}});
  switch (told.kind) {
    case Kind::in_use:
      return Util::Outcome::failed(u"Your data is in use by another program. Please try again in a moment.");
    case Kind::disk_full:
      return Util::Outcome::failed({u"The disk is full: nothing could be written to {folder}.", {{u"folder", folder}}});
    case Kind::read_only:
      return Util::Outcome::failed({u"{folder} is read-only: nothing could be written there.", {{u"folder", folder}}});
    case Kind::no_permission:
      return no_permission(fault.file, folder, checks);
    case Kind::cannot_open:
      return Util::Outcome::failed({u"A file in {folder} could not be opened or created.", {{u"folder", folder}}});
    case Kind::damaged:
      // make_preferred changes file in place, turning forward slashes into backslashes on Windows.
      // The folder text was taken earlier and is not affected.
      return Util::Outcome::failed(
          {u"The file {file} is damaged; it was left as it is.", {{u"file", file.make_preferred().u16string()}}});
    case Kind::io_error:
      return Util::Outcome::failed({u"Reading or writing the files in {folder} failed.", {{u"folder", folder}}});
    case Kind::no_memory:
      return Util::Outcome::failed(u"There was not enough memory.");
    // Leaves the switch for the general reason below. Without a default label, a compiler that
    // warns about unhandled enumerators can point here when a kind is added.
    case Kind::other:
      break;
  }
  return Util::Outcome::failed({u"Your data in {folder} could not be changed.", {{u"folder", folder}}});
}

Util::Outcome failure_outcome(const Util::Status& status, const std::u16string& path) {
  // Works on a copy, so filling in the file below leaves the status unchanged.
  Util::Storage_fault fault = status.storage_fault() ? *status.storage_fault() : Util::Storage_fault{};
  // A file named by the fault takes precedence over path, as the failure may concern a file other
  // than the store. Without this fallback the message would name an empty folder.
  if (fault.file.empty()) fault.file = path;
  // Passes no checks, so the default ones query the real system.
  return failure_outcome(fault);
}

Util::Outcome download_failure_outcome(const Updater::File_provider_exception& error) {
  switch (error.failure()) {
    case Updater::Download_failure::no_connection:
      return Util::Outcome::failed(u"The package could not be downloaded: this computer has no internet connection.");
    case Updater::Download_failure::bad_address:
      return Util::Outcome::failed(u"The package could not be downloaded: its address cannot be used.");
    case Updater::Download_failure::unreachable:
      return Util::Outcome::failed(u"The package could not be downloaded: the server could not be reached.");
    case Updater::Download_failure::not_secure:
      return Util::Outcome::failed(
          u"The package could not be downloaded: the server's secure connection could not be verified.");
    case Updater::Download_failure::http_status:
      // The only case that reads error.status(); a status of 404 ends the message with "HTTP
      // status 404."
      return Util::Outcome::failed(
          {u"The package could not be downloaded: the server answered with HTTP status {status}.",
           {{u"status", Util::decimal_text(static_cast<std::uint64_t>(error.status()))}}});
    case Updater::Download_failure::redirect_refused:
      return Util::Outcome::failed(
          u"The package could not be downloaded: the server redirected it to an address that is not allowed.");
    case Updater::Download_failure::too_large:
      return Util::Outcome::failed(u"The package could not be downloaded: it is too large.");
    case Updater::Download_failure::stalled:
      return Util::Outcome::failed(u"The package could not be downloaded: the server stopped sending.");
    case Updater::Download_failure::too_long:
      return Util::Outcome::failed(u"The package could not be downloaded: the download took too long.");
    case Updater::Download_failure::cut_short:
      return Util::Outcome::failed(u"The package could not be downloaded: the download was cut short.");
    // Shares the return after the switch, which also gives a reason for a value that matches no
    // case, so every path returns an outcome.
    case Updater::Download_failure::read_failed:
      break;
  }
  return Util::Outcome::failed(u"The package could not be downloaded: the transfer broke off.");
}

}  // namespace Reasons

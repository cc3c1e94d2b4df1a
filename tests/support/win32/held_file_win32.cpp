// The Windows holder: the file opened with no sharing, which makes every other open of it fail with
// a sharing violation. SQLite retries such an open for about a second and a half before it gives
// up; the holder shortens that for the test process, the answer is the same.
#include <sqlite3.h>
#include <windows.h>

#include <system_error>

#include "support/held_file.h"

namespace Test_support {

namespace {

// SQLite keeps its retry count and delay for refused opens process-wide; any Windows file of a
// connection sets them.
void retry_refused_opens_briefly() {
  std::filesystem::path scratch = std::filesystem::temp_directory_path() / "wq-held-file-retry.db";
  sqlite3* db = nullptr;
  if (sqlite3_open16(scratch.c_str(), &db) == SQLITE_OK &&
      sqlite3_exec(db, "PRAGMA user_version;", nullptr, nullptr, nullptr) == SQLITE_OK) {
    int retry[2] = {2, 10};  // attempts, milliseconds
    sqlite3_file_control(db, "main", SQLITE_FCNTL_WIN32_AV_RETRY, retry);
  }
  sqlite3_close(db);
  std::error_code ignored;
  std::filesystem::remove(scratch, ignored);
}

}  // namespace

Held_file::Held_file(const std::filesystem::path& file) {
  retry_refused_opens_briefly();
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  holds_ = handle != INVALID_HANDLE_VALUE;
  if (holds_) handle_ = reinterpret_cast<long long>(handle);
}

Held_file::~Held_file() {
  if (holds_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace Test_support

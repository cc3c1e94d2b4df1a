// Shared pieces of the fuzz targets.
#include "fuzz_support.h"

#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include "fuzz_check.h"
#include "util/encodings.h"

// Read by AddressSanitizer as the program starts (ASAN_OPTIONS can still override it). A freed
// block stays poisoned, so that a use after free is reported, until this much more has been freed.
// The default of 256 MB hands out every allocation from memory that no cache holds any longer, and
// while it fills, from pages the kernel must supply first: half the time of the store targets went
// there. 16 MB still outlasts the frees of an input, so a use after free within one is still caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

namespace {

// SQLite as a process of one thread needs it, set before anything starts the library: no mutexes
// around each connection and no count of the memory it holds, both of which every call and every
// allocation paid for (Debian's library is built thread-safe, with statistics and without a
// lookaside, so each of its many allocations went through both). Nothing the targets call starts a
// thread or reads SQLite's memory statistics; what the code under test does is unchanged.
[[maybe_unused]] const bool sqlite_for_one_thread = [] {
  bool configured = sqlite3_config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK &&
                    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  FUZZ_CHECK(configured);
  return configured;
}();

}  // namespace

namespace Fuzz {

namespace fs = std::filesystem;

namespace {

constexpr char app_dir_variable[] = "WQ_FUZZ_APP_DIR";
fs::path private_dir;
Question::Answer given_answer = Question::Answer::keep;

Question::Answer scripted_answer(const Question::Question_t&) { return given_answer; }

void remove_private_dir() {
  std::error_code ignored;
  fs::remove_all(private_dir, ignored);
}

fs::path temp_root() {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error)) return "/dev/shm";
  return fs::temp_directory_path();
}

// A port that nothing listens on: bound once by us to learn a free number, then closed again.
int closed_local_port() {
  int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 9;  // discard: closed on any machine without inetd
  if (socket_fd >= 0 && bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (socket_fd >= 0) close(socket_fd);
  return port;
}

// A folder's entry names, read again on each call through one directory stream kept open: opening
// a stream allocates a buffer of 32 KB, which under AddressSanitizer cost more than the reading.
class Folder_names {
 public:
  explicit Folder_names(fs::path folder) : folder_(std::move(folder)) { reopen(); }
  Folder_names(const Folder_names&) = delete;
  Folder_names& operator=(const Folder_names&) = delete;
  ~Folder_names() { close(); }

  // For a folder made anew: the stream would go on reading the removed one.
  void reopen() {
    close();
    dir_ = opendir(folder_.c_str());
  }
  // Whether the stream still reads the folder that has the name.
  bool current() const {
    struct stat named, opened;
    return dir_ && stat(folder_.c_str(), &named) == 0 && fstat(dirfd(dir_), &opened) == 0 && S_ISDIR(named.st_mode) &&
           named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
  }
  // Calls visit(name) for every entry but "." and "..".
  template <typename Visit>
  void for_each(Visit visit) {
    if (!dir_) return;
    rewinddir(dir_);
    while (const dirent* entry = readdir(dir_)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") visit(name);
    }
  }
  bool empty() {
    bool none = true;
    for_each([&](std::string_view) { none = false; });
    return none;
  }

 private:
  void close() {
    if (dir_) closedir(dir_);
    dir_ = nullptr;
  }

  fs::path folder_;
  DIR* dir_ = nullptr;
};

// glibc hands every large block that is freed back to the system and maps it again for the next
// input, so each new connection's page cache came from fresh pages: a page fault for every page it
// touched, a third of a store target's time. Kept in the process instead, they are reused.
void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace

std::u16string input_text(const std::uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    std::u16string text;
    for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    return text;
  }
  return Util::utf8_to_utf16(reinterpret_cast<const char*>(data), size);
}

fs::path enter_private_app_dir(int* argc, char*** argv) {
  // Nothing may wait for an answer on the terminal (the friendly-name question of multiuser).
  if (!std::freopen("/dev/null", "r", stdin)) std::perror("stdin from /dev/null");
  // Only the copy itself runs in the folder: processes libFuzzer starts from the original program
  // (merging, fork mode) inherit the variable but not the folder, and make a folder of their own.
  fs::path self = fs::read_symlink("/proc/self/exe");
  const char* existing = std::getenv(app_dir_variable);
  if (existing && self.parent_path() == fs::path(existing)) {
    keep_freed_memory();
    private_dir = fs::path(existing).parent_path();
    std::atexit(remove_private_dir);
    fs::create_directories(fs::path(existing) / "plugins");
    return existing;
  }
  std::random_device random;
  fs::path root = temp_root() / ("wq-fuzz-" + std::to_string(random()) + std::to_string(random()));
  fs::path app = root / "app";
  fs::create_directories(app / "plugins");
  fs::path copy = app / self.filename();
  fs::copy_file(self, copy);
  std::string base_url = "http://127.0.0.1:" + std::to_string(closed_local_port()) + "/";
  setenv("WRENQUILL_WE_BASE_URL", base_url.c_str(), 1);
  setenv("WRENQUILL_UPDATE_BASE_URL", base_url.c_str(), 1);
  setenv(app_dir_variable, app.c_str(), 1);
  execv(copy.c_str(), *argv);
  std::perror("execv of the private copy");
  std::exit(1);
}

void answer_every_question(Question::Answer answer) {
  given_answer = answer;
  Question::set_question_asker(scripted_answer);
}

namespace {

// The application directory's name readers, made at the first call: app is the same on every call.
struct App_dir_names {
  explicit App_dir_names(const fs::path& app)
      : app(app), self(fs::read_symlink("/proc/self/exe").filename()), names(app), plugin_names(app / "plugins") {}
  fs::path app;
  std::string self;
  Folder_names names;
  Folder_names plugin_names;
};

App_dir_names& app_dir_names(const fs::path& app) {
  static App_dir_names kept(app);
  FUZZ_CHECK(app == kept.app);
  return kept;
}

}  // namespace

std::vector<std::string> entries_left(const fs::path& app) {
  App_dir_names& kept = app_dir_names(app);
  std::vector<std::string> left;
  kept.names.for_each([&](std::string_view name) {
    if (name != kept.self && name != "plugins") left.emplace_back(name);
  });
  return left;
}

void reset_app_dir(const fs::path& app) {
  App_dir_names& kept = app_dir_names(app);
  const std::string& self = kept.self;
  Folder_names& app_names = kept.names;
  Folder_names& plugin_names = kept.plugin_names;
  // Most inputs write nothing: an empty "plugins" folder is kept rather than made anew each time.
  bool plugins_kept = false;
  std::vector<std::string> left;
  app_names.for_each([&](std::string_view name) {
    if (name == self) return;
    if (name == "plugins" && plugin_names.current() && plugin_names.empty()) {
      plugins_kept = true;
      return;
    }
    left.emplace_back(name);
  });
  std::error_code ignored;
  for (const std::string& name : left) fs::remove_all(app / name, ignored);
  if (plugins_kept) return;
  fs::create_directories(app / "plugins", ignored);
  plugin_names.reopen();
}

void allow_memory_stores() { FUZZ_CHECK(sqlite3_config(SQLITE_CONFIG_URI, 1) == SQLITE_OK); }

// The name starts with "/" so that every connection that opens it shares the one file.
Memory_store::Memory_store(const std::string& name) {
  std::string uri = "file:/" + name + "?vfs=memdb";
  path_ = Util::utf8_to_utf16(uri);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
  FUZZ_CHECK(sqlite3_open_v2(uri.c_str(), &holder_, flags, nullptr) == SQLITE_OK);
  FUZZ_CHECK(sqlite3_file_control(holder_, "main", SQLITE_FCNTL_FILE_POINTER, &file_) == SQLITE_OK && file_);
}

Memory_store::~Memory_store() { sqlite3_close(holder_); }

// Written below SQLite's pager, as a copied file would be: the holder never reads, so it keeps no
// page of an earlier content, and the next connection reads the new one.
void Memory_store::load(const std::uint8_t* data, size_t size) {
  FUZZ_CHECK(file_->pMethods->xTruncate(file_, 0) == SQLITE_OK);
  if (size == 0) return;
  FUZZ_CHECK(file_->pMethods->xWrite(file_, data, static_cast<int>(size), 0) == SQLITE_OK);
}

std::vector<std::uint8_t> Memory_store::bytes() const {
  sqlite3_int64 size = 0;
  FUZZ_CHECK(file_->pMethods->xFileSize(file_, &size) == SQLITE_OK);
  std::vector<std::uint8_t> content(static_cast<size_t>(size));
  if (size > 0) FUZZ_CHECK(file_->pMethods->xRead(file_, content.data(), static_cast<int>(size), 0) == SQLITE_OK);
  return content;
}

}  // namespace Fuzz

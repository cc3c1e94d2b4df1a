// Shared pieces of the fuzz targets: base64 encoding for round trips, the reading of a
// fuzz input as command-line text, in-memory stores, and a private application directory. The program finds its
// application directory beside its own executable, so targets that reach the stores copy
// themselves into a fresh temporary folder and run from there; every file the code under test
// writes lands in that folder, which is removed when the run ends normally.
#pragma once

#include <cstddef>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "question/question.h"
#include "util/encodings.h"

namespace Fuzz {

// The product's encoder (standard alphabet, "=" padding), for the targets' round trips.
inline std::string base64_encode(const std::uint8_t* bytes, size_t count) {
  return Util::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes), count));
}
inline std::string base64_encode(std::string_view bytes) { return Util::base64_encode(bytes); }

// An input that starts with the UTF-16LE byte order mark is taken as raw UTF-16 code units (so
// unpaired surrogates and NUL are reachable); any other input is UTF-8, which keeps seeds readable.
std::u16string input_text(const std::uint8_t* data, size_t size);

// Called from LLVMFuzzerInitialize. Re-executes the running program from a copy in a fresh
// temporary folder (on tmpfs where there is one, so that SQLite's syncs cost little), creates its
// "plugins" folder, points the download and update base URLs at a closed local port and takes
// standard input from /dev/null (no question waits for an answer). Returns the application
// directory of the copy.
std::filesystem::path enter_private_app_dir(int* argc, char*** argv);

// Gives every question a link asks this answer from now on, as a user would: without it the host
// build keeps what the user has without asking (standard input is no terminal), and nothing that
// asks first would ever be written.
void answer_every_question(Question::Answer answer);

// Empties the application directory again but for the program itself and an empty "plugins"
// folder, so that every input starts from the same state and a crash replays from its input alone.
// app: the directory enter_private_app_dir returned, the same on every call.
void reset_app_dir(const std::filesystem::path& app);

// The names of what the application directory holds besides the program and its "plugins" folder,
// read through a directory stream kept open, as reset_app_dir reads them. app: as for
// reset_app_dir.
std::vector<std::string> entries_left(const std::filesystem::path& app);

// Lets SQLite take "file:" URI filenames in every open of this process, so that a store the target
// opens by name can live in SQLite's in-memory file system ("memdb"). Must be called before SQLite
// is first used, in LLVMFuzzerInitialize. Production programs never enable URIs: a link's text can
// therefore never name such a store.
void allow_memory_stores();

// One database file in memory, under a name the code under test opens like a path: its content is
// set byte for byte before each input, so that every input starts from the same file without
// touching the disk. The store lives as long as this object (which keeps a connection of its own
// on it). A connection of the code under test must be closed before the next load, or at least be
// out of any transaction: SQLite then reads the new content at its next transaction, as the file's
// change counter differs from the one its cached pages were read with (every commit moved it on).
class Memory_store {
 public:
  // name: a plain word, unique in the process.
  explicit Memory_store(const std::string& name);
  Memory_store(const Memory_store&) = delete;
  Memory_store& operator=(const Memory_store&) = delete;
  ~Memory_store();

  // The filename to open the store with (a URI; see allow_memory_stores).
  const std::u16string& path() const { return path_; }
  // Replaces the whole file content with these bytes (none: an empty file, a new database).
  void load(const std::uint8_t* data, size_t size);
  void load(const std::vector<std::uint8_t>& bytes) { load(bytes.data(), bytes.size()); }
  // The whole file content as it stands.
  std::vector<std::uint8_t> bytes() const;

 private:
  std::u16string path_;
  sqlite3* holder_ = nullptr;
  sqlite3_file* file_ = nullptr;
};

}  // namespace Fuzz

// A file layer for tests that makes the disk misbehave on purpose. It is an SQLite VFS that wraps
// the operating system's default one and, while it is alive, is the default itself: every file a
// store opens goes through it, and one chosen operation (the nth write, the commit's sync, an open,
// ...) fails as a full disk, a read-only disk, a refused permission or an I/O error would make it
// fail, in the words the operating system's layer uses (result code and error log line), so the
// code under test meets what it meets on a real machine. The programs never install it.
#pragma once

#include <sqlite3.h>

#include <string>

namespace Test_support {

enum class Vfs_operation { open, write, sync, truncate };

// Which files a fault concerns, by SQLite's own kind of file. any: a store's database or journal,
// not SQLite's temporary files, which live elsewhere than the stores.
enum class Vfs_file { any, database, journal };

enum class Disk_fault {
  full,           // no space: only writes that need new space fail, overwrites still succeed
  read_only,      // a read-only disk: existing files open for reading only, new ones are refused
  no_permission,  // access denied: likewise, with the permission error
  io_error        // the device failed
};

struct Vfs_fault {
  Vfs_operation operation = Vfs_operation::write;
  Vfs_file file = Vfs_file::any;
  Disk_fault fault = Disk_fault::full;
  int nth = 1;            // the nth matching operation fails (1: the first)
  bool lasting = true;    // and every matching one after it (a full disk stays full)
  int written_part = -1;  // a failing write: bytes that reach the file before it fails (-1: none)
};

class Fault_vfs {
 public:
  explicit Fault_vfs(Vfs_fault fault);
  Fault_vfs(const Fault_vfs&) = delete;
  Fault_vfs& operator=(const Fault_vfs&) = delete;
  ~Fault_vfs();

  // How many operations failed so far: a row whose fault was never met proves nothing.
  int faults_made() const { return faults_made_; }

  // Used by the layer's callbacks.
  struct File;
  int open(const char* name, File* file, int flags, int* out_flags);
  // Whether this operation on the file fails; a write that stays within the file's present size
  // (grows false) never meets a full disk.
  bool fails(Vfs_operation operation, const File& file, bool grows = true);
  int written_part(int amount) const;
  int fail(Vfs_operation operation, const File& file);
  sqlite3_vfs* real() const { return real_; }
  unsigned long last_os_error() const { return last_os_error_; }

 private:
  Vfs_fault fault_;
  sqlite3_vfs* real_;
  sqlite3_vfs vfs_{};
  std::string name_;
  int matched_ = 0;
  int faults_made_ = 0;
  unsigned long last_os_error_ = 0;
};

}  // namespace Test_support

// The fault-making file layer: a pass-through to the operating system's VFS whose open, write,
// sync and truncate consult the one fault of the test first.
#include "support/fault_vfs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Test_support {

// Registers itself as SQLite's default VFS, forwards calls to the layer that was the default
// before, and makes chosen opens, writes, syncs and truncates fail. SQLite enters through the vfs_
// callbacks, which find the Fault_vfs in pAppData; vfs_open hands over to open(), which fills in
// this struct and opens the real file in the memory behind it. Later calls on the file reach the
// file_ callbacks, which get back to the layer through owner. Those that can fail ask fails()
// first, which counts matches across all files of the layer, and then return the result of fail(),
// which records and logs the fault.
struct Fault_vfs::File {
  sqlite3_file base;
  Fault_vfs* owner;
  Vfs_file kind;     // database, journal, or any for SQLite's temporary files
  const char* name;  // valid until the file is closed (SQLite's promise), null for temporary files
};

namespace {

using File = Fault_vfs::File;

// The real file lives right behind ours, in the memory SQLite gives for both.
constexpr size_t real_offset = (sizeof(File) + 7) & ~size_t{7};

// The offset is the struct's size rounded up to a multiple of 8, so that the real layer's struct
// is aligned: a size of 20 would give 24, while 32 stays 32. It must agree with the szOsFile set
// in the constructor.
sqlite3_file* real_file(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + real_offset);
}
// The cast holds because base is the first member of File, so both share one address.
File& ours(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
Fault_vfs& owner_of(sqlite3_vfs* vfs) { return *static_cast<Fault_vfs*>(vfs->pAppData); }
// The real layer's methods must get their own VFS as first argument, not ours, since they read
// their own data from it.
sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) { return owner_of(vfs).real(); }

// What the operating system reports for each fault: errno on the host, GetLastError on Windows.
unsigned long os_error(Disk_fault fault) {
  switch (fault) {
#ifdef _WIN32
    case Disk_fault::full:
      return 112;  // ERROR_DISK_FULL
    case Disk_fault::read_only:
      return 19;  // ERROR_WRITE_PROTECT
    case Disk_fault::no_permission:
      return 5;  // ERROR_ACCESS_DENIED
    case Disk_fault::io_error:
      return 1117;  // ERROR_IO_DEVICE
#else
    case Disk_fault::full:
      return ENOSPC;
    case Disk_fault::read_only:
      return EROFS;
    case Disk_fault::no_permission:
      return EACCES;
    case Disk_fault::io_error:
      return EIO;
#endif
  }
  // Reached only for a value outside the enumeration; vfs_get_last_error takes 0 as no fault made.
  return 0;
}

const char* operation_name(Vfs_operation operation) {
  switch (operation) {
    case Vfs_operation::open:
      return "open";
    case Vfs_operation::write:
      return "write";
    case Vfs_operation::sync:
      return "fsync";
    case Vfs_operation::truncate:
      return "ftruncate";
  }
  return "";
}

// The write-ahead log counts as a journal, as do the rollback and super-journals. Temporary
// databases, their journals and statement journals carry none of these flags and end up as any,
// which for an open file means temporary.
Vfs_file kind_of(int flags) {
  if (flags & SQLITE_OPEN_MAIN_DB) return Vfs_file::database;
  if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL)) return Vfs_file::journal;
  return Vfs_file::any;
}

// --- the file's methods: the fault first, then the real file ---------------------------------

int file_close(sqlite3_file* file) {
  sqlite3_file* real = real_file(file);
  return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}

int file_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xRead(real, buffer, amount, offset);
}

int file_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  sqlite3_file* real = real_file(file);
  Fault_vfs& vfs = *ours(file).owner;
  sqlite3_int64 size = 0;
  // A write grows the file when its end lies past the present size. With 8192 bytes there, 4096
  // bytes at offset 4096 end at 8192 and do not grow it; at offset 8192 they do. If the size can't
  // be read, the write counts as growing, so a full disk can still refuse it.
  bool grows = real->pMethods->xFileSize(real, &size) != SQLITE_OK || offset + amount > size;
  if (vfs.fails(Vfs_operation::write, ours(file), grows)) {
    int part = vfs.written_part(amount);
    // Leaves a torn write behind: the first bytes reach the file although SQLite is told that the
    // write failed. The result of this partial write is ignored, since the fault's own code is
    // returned either way.
    if (part > 0) real->pMethods->xWrite(real, buffer, part, offset);
    return vfs.fail(Vfs_operation::write, ours(file));
  }
  return real->pMethods->xWrite(real, buffer, amount, offset);
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
  sqlite3_file* real = real_file(file);
  if (ours(file).owner->fails(Vfs_operation::truncate, ours(file))) {
    return ours(file).owner->fail(Vfs_operation::truncate, ours(file));
  }
  return real->pMethods->xTruncate(real, size);
}

int file_sync(sqlite3_file* file, int flags) {
  sqlite3_file* real = real_file(file);
  if (ours(file).owner->fails(Vfs_operation::sync, ours(file))) {
    return ours(file).owner->fail(Vfs_operation::sync, ours(file));
  }
  return real->pMethods->xSync(real, flags);
}

int file_size(sqlite3_file* file, sqlite3_int64* size) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xFileSize(real, size);
}

int file_lock(sqlite3_file* file, int lock) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xLock(real, lock);
}

int file_unlock(sqlite3_file* file, int lock) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xUnlock(real, lock);
}

int file_check_reserved_lock(sqlite3_file* file, int* result) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xCheckReservedLock(real, result);
}

int file_control(sqlite3_file* file, int operation, void* argument) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xFileControl(real, operation, argument);
}

int file_sector_size(sqlite3_file* file) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xSectorSize(real);
}

int file_device_characteristics(sqlite3_file* file) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xDeviceCharacteristics(real);
}

int file_shm_map(sqlite3_file* file, int page, int page_size, int extend, void volatile** address) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xShmMap(real, page, page_size, extend, address);
}

int file_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xShmLock(real, offset, count, flags);
}

void file_shm_barrier(sqlite3_file* file) {
  sqlite3_file* real = real_file(file);
  real->pMethods->xShmBarrier(real);
}

int file_shm_unmap(sqlite3_file* file, int delete_flag) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xShmUnmap(real, delete_flag);
}

// SQLite uses mappings for reading only; its changes still arrive through file_write, so mapped
// reads do not bypass a write fault.
int file_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xFetch(real, offset, amount, pointer);
}

int file_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  sqlite3_file* real = real_file(file);
  return real->pMethods->xUnfetch(real, offset, pointer);
}

// Version 3 (memory-mapped reads); both operating systems' layers have it.
const sqlite3_io_methods file_methods = {
    3,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_unlock,
    file_check_reserved_lock,
    file_control,
    file_sector_size,
    file_device_characteristics,
    file_shm_map,
    file_shm_lock,
    file_shm_barrier,
    file_shm_unmap,
    file_fetch,
    file_unfetch,
};

// --- the layer's methods: open is ours, the rest is the real layer's -------------------------

int vfs_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  return owner_of(vfs).open(name, &ours(file), flags, out_flags);
}

int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  return real_vfs(vfs)->xDelete(real_vfs(vfs), name, sync_dir);
}

int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  return real_vfs(vfs)->xAccess(real_vfs(vfs), name, flags, result);
}

int vfs_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return real_vfs(vfs)->xFullPathname(real_vfs(vfs), name, size, out);
}

void* vfs_dl_open(sqlite3_vfs* vfs, const char* name) { return real_vfs(vfs)->xDlOpen(real_vfs(vfs), name); }

void vfs_dl_error(sqlite3_vfs* vfs, int size, char* message) { real_vfs(vfs)->xDlError(real_vfs(vfs), size, message); }

// Returns a pointer to a function, the form that xDlSym requires.
void (*vfs_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return real_vfs(vfs)->xDlSym(real_vfs(vfs), handle, symbol);
}

void vfs_dl_close(sqlite3_vfs* vfs, void* handle) { real_vfs(vfs)->xDlClose(real_vfs(vfs), handle); }

int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) {
  return real_vfs(vfs)->xRandomness(real_vfs(vfs), size, out);
}

int vfs_sleep(sqlite3_vfs* vfs, int microseconds) { return real_vfs(vfs)->xSleep(real_vfs(vfs), microseconds); }

int vfs_current_time(sqlite3_vfs* vfs, double* now) { return real_vfs(vfs)->xCurrentTime(real_vfs(vfs), now); }

// The operating system's code of the fault just made, as the real layer gives its last error.
int vfs_get_last_error(sqlite3_vfs* vfs, int size, char* message) {
  // The code is zero until fail() has run; until then the real layer answers.
  if (unsigned long code = owner_of(vfs).last_os_error()) return static_cast<int>(code);
  return real_vfs(vfs)->xGetLastError(real_vfs(vfs), size, message);
}

int vfs_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  return real_vfs(vfs)->xCurrentTimeInt64(real_vfs(vfs), now);
}

int vfs_set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  return real_vfs(vfs)->xSetSystemCall(real_vfs(vfs), name, call);
}

sqlite3_syscall_ptr vfs_get_system_call(sqlite3_vfs* vfs, const char* name) {
  return real_vfs(vfs)->xGetSystemCall(real_vfs(vfs), name);
}

const char* vfs_next_system_call(sqlite3_vfs* vfs, const char* name) {
  return real_vfs(vfs)->xNextSystemCall(real_vfs(vfs), name);
}

}  // namespace

Fault_vfs::Fault_vfs(Vfs_fault fault) : fault_(fault) {
  // Initialised first: the commands initialise the library themselves, which would otherwise
  // register the operating system's layer as the default again, over this one.
  sqlite3_initialize();
  // Has to come before the registration below, after which the default would be this layer and
  // each call would forward to itself.
  real_ = sqlite3_vfs_find(nullptr);
  name_ = std::string("fault-") + real_->zName;
  vfs_.iVersion = 3;
  // SQLite allocates this many bytes per open file: our struct, padded, followed by the real
  // layer's. With an offset of 32 and a real size of 120 that is 152; anything less would let the
  // real layer write past the end.
  vfs_.szOsFile = static_cast<int>(real_offset) + real_->szOsFile;
  vfs_.mxPathname = real_->mxPathname;
  // SQLite keeps this pointer and the one to vfs_ without copying, so both must stay in place
  // until the destructor unregisters them.
  vfs_.zName = name_.c_str();
  vfs_.pAppData = this;
  vfs_.xOpen = vfs_open;
  vfs_.xDelete = vfs_delete;
  vfs_.xAccess = vfs_access;
  vfs_.xFullPathname = vfs_full_pathname;
  vfs_.xDlOpen = vfs_dl_open;
  vfs_.xDlError = vfs_dl_error;
  vfs_.xDlSym = vfs_dl_sym;
  vfs_.xDlClose = vfs_dl_close;
  vfs_.xRandomness = vfs_randomness;
  vfs_.xSleep = vfs_sleep;
  vfs_.xCurrentTime = vfs_current_time;
  vfs_.xGetLastError = vfs_get_last_error;
  vfs_.xCurrentTimeInt64 = vfs_current_time_int64;
  vfs_.xSetSystemCall = vfs_set_system_call;
  vfs_.xGetSystemCall = vfs_get_system_call;
  vfs_.xNextSystemCall = vfs_next_system_call;
  // The 1 makes this layer the default, so connections opened without naming a VFS use it.
  sqlite3_vfs_register(&vfs_, 1);
}

// Files opened through this layer must be closed before this, as their owner pointer and callbacks
// still lead here.
Fault_vfs::~Fault_vfs() { sqlite3_vfs_unregister(&vfs_); }

int Fault_vfs::open(const char* name, File* file, int flags, int* out_flags) {
  file->base.pMethods = nullptr;  // nothing to close unless the real file opens
  file->owner = this;
  file->kind = kind_of(flags);
  file->name = name;
  if (fails(Vfs_operation::open, *file)) {
    int exists = 0;
    // Only these two faults can leave a file readable. A full disk or an I/O error refuses the
    // open outright, and so does a missing file or one without a name.
    bool refuses_writing = fault_.fault == Disk_fault::read_only || fault_.fault == Disk_fault::no_permission;
    if (refuses_writing && (flags & SQLITE_OPEN_READWRITE) && name &&
        real_->xAccess(real_, name, SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK && exists) {
      // As the operating system's layer does when it may not write: the file opens for reading.
      ++faults_made_;
      // The create flag goes too, as it is valid only together with read-write. READWRITE, CREATE
      // and MAIN_DB become READONLY and MAIN_DB, and the open then continues with the real layer.
      flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    } else {
      return fail(Vfs_operation::open, *file);
    }
  }
  sqlite3_file* real = real_file(&file->base);
  int rc = real_->xOpen(real_, name, real, flags, out_flags);
  // The methods are still null here, which tells SQLite not to call xClose for this file.
  if (rc != SQLITE_OK) return rc;
  file->base.pMethods = &file_methods;
  return SQLITE_OK;
}

// Counts as it answers, so it must be asked exactly once per operation. Operations ruled out by
// kind, file or growth return before the count and do not use up nth.
bool Fault_vfs::fails(Vfs_operation operation, const File& file, bool grows) {
  if (operation != fault_.operation) return false;
  if (fault_.fault == Disk_fault::full && !grows) return false;
  // SQLite's temporary files live elsewhere than the stores: only a fault of every file meets them.
  if (fault_.file != Vfs_file::any && fault_.file != file.kind) return false;
  if (fault_.file == Vfs_file::any && file.kind == Vfs_file::any) return false;
  ++matched_;
  // With nth 2, the first match passes and the second fails; the third fails only if the fault is
  // lasting.
  return fault_.lasting ? matched_ >= fault_.nth : matched_ == fault_.nth;
}

int Fault_vfs::written_part(int amount) const {
  // Capped at the write's own length: for 4096 bytes, a setting of 100 gives 100, 5000 gives 4096
  // and -1 gives 0.
  return fault_.written_part < 0 ? 0 : std::min(fault_.written_part, amount);
}

int Fault_vfs::fail(Vfs_operation operation, const File& file) {
  ++faults_made_;
  last_os_error_ = os_error(fault_.fault);
  int rc = SQLITE_IOERR;
  switch (operation) {
    case Vfs_operation::open:
      rc = SQLITE_CANTOPEN;
      break;
    case Vfs_operation::write:
      // SQLite has a result code of its own for a full disk; the other faults share the write
      // error and differ only in the system code.
      rc = fault_.fault == Disk_fault::full ? SQLITE_FULL : SQLITE_IOERR_WRITE;
      break;
    case Vfs_operation::sync:
      rc = SQLITE_IOERR_FSYNC;
      break;
    case Vfs_operation::truncate:
      rc = SQLITE_IOERR_TRUNCATE;
      break;
  }
  // The line the operating system's layer logs for a failed call, with the system's error code.
  sqlite3_log(rc, "os_fault.c:%d: (%lu) %s(%s) - made by the test", __LINE__, last_os_error_, operation_name(operation),
              file.name ? file.name : "");
  return rc;
}

}  // namespace Test_support

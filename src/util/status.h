// What an operation that can fail comes to: success, or the cause of its failure as a value that
// travels from where it happened up to the entry, which alone turns it into the user's reason and
// logs it. A cause is typed, not a sentence: a storage fault says what kind it was, which file it
// concerns and what the operating system said, so that nobody above has to guess the file or
// rebuild the reason. Status_or<T> is a value or the cause it could not be made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace Util {

// How a store's file could not be read or written, in the terms of the reason the user is told.
enum class Storage_fault_kind : std::uint8_t {
  in_use,         // another program holds the lock past the deadline
  disk_full,      // no space left
  read_only,      // the file or its disk is read-only
  no_permission,  // the system refused access
  cannot_open,    // a file could not be opened or created, cause unknown
  damaged,        // not a database, or its content is damaged
  io_error,       // the device failed
  no_memory,      // out of memory
  other           // a failure of the store that is none of the above
};

struct Storage_fault {
  Storage_fault_kind kind = Storage_fault_kind::other;
  std::u16string file;         // the file it concerns, as opened (a full path); empty when unknown
  unsigned long os_error = 0;  // errno or GetLastError of the failed file operation; 0 when none
};

class Status {
 public:
  Status() = default;                                        // success
  Status(Storage_fault fault) : cause_(std::move(fault)) {}  // NOLINT: a cause is a failed status

  bool ok() const { return std::holds_alternative<std::monostate>(cause_); }
  explicit operator bool() const { return ok(); }
  // The storage fault of a failure, null for success and for other causes.
  const Storage_fault* storage_fault() const { return std::get_if<Storage_fault>(&cause_); }

 private:
  std::variant<std::monostate, Storage_fault> cause_;
};

// A value, or the failure that kept it from being made (never a successful status without a value).
template <typename T>
class Status_or {
 public:
  Status_or(T value) : value_(std::move(value)) {}                // NOLINT
  Status_or(Status failure) : failure_(std::move(failure)) {}     // NOLINT
  Status_or(Storage_fault fault) : failure_(std::move(fault)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return failure_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

 private:
  std::optional<T> value_;
  Status failure_;
};

}  // namespace Util

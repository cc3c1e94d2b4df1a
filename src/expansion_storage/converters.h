// The step-wise upgrade of expansion files written by older versions. Each step changes the
// layout of an open file in place and records the next version in `meta`; a cascade runs the steps
// from a file's version up to the current one. A step returns 0 to let the chain go on; a step
// that had to undo its rebuild (a copy that did not keep every row, or a hash function that could
// not be registered) returns non-zero without recording the next version, so the recorded version
// always matches the layout and the next opening tries again.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>

namespace Expansion_storage {

inline constexpr std::uint32_t current_expansion_db_version = 9;

class Expansion_db_converter_if {
 public:
  virtual ~Expansion_db_converter_if() = default;
  virtual std::int32_t convert(sqlite3* connection) = 0;
};

#define WQ_DECLARE_CONVERTER(name)                          \
  class name final : public Expansion_db_converter_if {     \
   public:                                                  \
    std::int32_t convert(sqlite3* connection) override;     \
  }

WQ_DECLARE_CONVERTER(Database_converter_1_to_2);
WQ_DECLARE_CONVERTER(Database_converter_2_to_3);
WQ_DECLARE_CONVERTER(Database_converter_3_to_4);
WQ_DECLARE_CONVERTER(Database_converter_4_to_5);
WQ_DECLARE_CONVERTER(Database_converter_5_to_6);
WQ_DECLARE_CONVERTER(Database_converter_6_to_7);
// Raises std::invalid_argument("invalid stoull argument") for a "tb_" key whose id is not
// hexadecimal; its changes are rolled back and the file stays at version 7.
WQ_DECLARE_CONVERTER(Database_converter_7_to_8);
WQ_DECLARE_CONVERTER(Database_converter_8_to_9);

#undef WQ_DECLARE_CONVERTER

// One link of the chain: runs its step, then (when the step returned 0) the rest of the chain.
class Database_converter_cascade final : public Expansion_db_converter_if {
 public:
  Database_converter_cascade(std::unique_ptr<Expansion_db_converter_if> step,
                             std::unique_ptr<Database_converter_cascade> next)
      : step_(std::move(step)), next_(std::move(next)) {}
  std::int32_t convert(sqlite3* connection) override;

 private:
  // Declared in this order so that a link destroys next_ before step_.
  std::unique_ptr<Expansion_db_converter_if> step_;
  std::unique_ptr<Database_converter_cascade> next_;
};

// The chain from a stored version to the current one; none for the current version or above.
// Versions 0 and 1 both start with the 1-to-2 step.
std::unique_ptr<Database_converter_cascade> build_converter_chain(std::uint32_t version);

}  // namespace Expansion_storage

// A small store file opened by the code under test within a command's lock deadline of one second,
// and a second connection that holds the file's write lock for a moment: what a write meets when
// the main application writes to the store just then.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

#include "sql/statement.h"
#include "support/temp_dir.h"
#include "unit/expansion_storage/db_helpers.h"

namespace Test_support {

class Briefly_locked_store {
 public:
  static constexpr std::chrono::milliseconds limit{1000};

  Briefly_locked_store() { EXPECT_TRUE(SQLite::execute(db_.get(), u"CREATE TABLE t (a INTEGER);")); }

  // As a user who thinks past the whole limit before answering.
  static void wait_past_the_limit() { std::this_thread::sleep_for(limit + std::chrono::milliseconds(200)); }

  // Whether a write transaction begins while the other connection holds the lock for 100 ms.
  bool write_begins_under_brief_lock() {
    if (other_.exec("BEGIN IMMEDIATE;") != "") {
      ADD_FAILURE() << "the other connection could not take the lock";
      return false;
    }
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(other_.commit_beside_a_waiting_writer(), "");
    });
    bool begun = SQLite::Transaction(db_.get()).begun();
    release.join();
    return begun;
  }

 private:
  Temp_dir dir_;
  std::filesystem::path path_ = dir_ / "t.db";
  SQLite::Connection db_ = SQLite::open_database(u16(path_)).value();
  Raw_db other_{path_};
  SQLite::Lock_deadline deadline_{limit};
};

}  // namespace Test_support

// Reading the expansions for the suggestions (a merge of the expansions and the statistics, both
// in id order), keeping them fresh, and ranking them for a term.
#include "expansion_storage/suggestion_rows.h"

#include <algorithm>
#include <limits>

#include "expansion_storage/sql_functions.h"
#include "sql/statement.h"

namespace {

// Use counts beyond this stay with SQLite: their sum with a score could leave the 64-bit integers.
constexpr std::int64_t largest_plain_count = std::int64_t{1} << 62;

// Prepared without a log line: a failure here sends the caller to the query, which logs it.
SQLite::Statement prepare_quietly(sqlite3* db, const char16_t* sql) { return SQLite::prepare_quietly(db, sql); }

// A row among the best seen so far, with its suggestion already built.
struct Ranked_row {
  std::int64_t score;
  std::int64_t id;
  bool fast_write;
  Suggestion_t suggestion;
};

// Better first: the higher score, and of equal scores the lower id.
bool ranks_before(const Ranked_row& a, const Ranked_row& b) {
  return a.score != b.score ? a.score > b.score : a.id < b.id;
}

// The `limit` best rows offered; every row for a negative limit, as SQL LIMIT does.
class Best_rows {
 public:
  explicit Best_rows(std::int32_t limit) : limit_(limit) {}

  // Whether a row of this score and id would be kept, before the row is built. Of equal scores
  // the lower id is kept, so that the result does not depend on the order the rows come in.
  bool wants(std::int64_t score, std::int64_t id) const {
    if (limit_ == 0) return false;
    if (limit_ < 0 || rows_.size() < static_cast<size_t>(limit_)) return true;
    const Ranked_row& worst = rows_.front();
    return score != worst.score ? score > worst.score : id < worst.id;
  }
  void add(Ranked_row row) {
    if (limit_ >= 0 && rows_.size() == static_cast<size_t>(limit_)) {
      std::pop_heap(rows_.begin(), rows_.end(), ranks_before);
      rows_.pop_back();
    }
    rows_.push_back(std::move(row));
    std::push_heap(rows_.begin(), rows_.end(), ranks_before);
  }
  // Best first. Fast-write rows held their place among the best and are left out only now.
  std::vector<Suggestion_t> take() {
    std::sort(rows_.begin(), rows_.end(), ranks_before);
    std::vector<Suggestion_t> suggestions;
    for (Ranked_row& row : rows_) {
      if (!row.fast_write) suggestions.push_back(std::move(row.suggestion));
    }
    return suggestions;
  }

 private:
  std::int32_t limit_;
  std::vector<Ranked_row> rows_;  // a heap with the worst row on top
};

}  // namespace

std::int64_t data_version_of(sqlite3* db) {
  SQLite::Statement statement = prepare_quietly(db, u"PRAGMA data_version;");
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(statement.get(), 0);
}

bool plain_use_count(sqlite3_stmt* statement, int column, std::int64_t& count) {
  count = 1;
  int type = sqlite3_column_type(statement, column);
  if (type == SQLITE_NULL) return true;
  if (type != SQLITE_INTEGER) return false;
  count = sqlite3_column_int64(statement, column);
  return count <= largest_plain_count && count >= -largest_plain_count;
}

bool is_fast_write(std::u16string_view expanded_text) {
  static const Folded_pattern fast_write(u"qa_fastwrite");
  return fast_write.found_in(expanded_text);
}

Suggestion_t make_suggestion(std::u16string_view name, std::u16string_view shortcut, std::int64_t score,
                             std::int64_t id) {
  Suggestion_t suggestion;
  suggestion.label.reserve(name.size() + shortcut.size() + 5);
  suggestion.label.append(name).append(u"   [").append(shortcut).append(u"]");
  suggestion.score = static_cast<std::int32_t>(score);
  suggestion.id = id;
  return suggestion;
}

bool Suggestion_rows::load(sqlite3* db) {
  *this = Suggestion_rows();
  SQLite::Statement expansions =
      prepare_quietly(db, u"SELECT rowid, name, expanded_text, shortcut FROM expansions ORDER BY rowid;");
  SQLite::Statement counts = prepare_quietly(db, u"SELECT expansion_id, count FROM statistics ORDER BY expansion_id;");
  if (!expansions || !counts) return false;

  int rc;
  int counts_rc = SQLITE_DONE;
  bool counts_started = false;
  while ((rc = sqlite3_step(expansions.get())) == SQLITE_ROW) {
    std::int64_t id = sqlite3_column_int64(expansions.get(), 0);
    // Stepped first after the first expansion, so that both read the same snapshot of the file.
    if (!counts_started) {
      counts_rc = sqlite3_step(counts.get());
      counts_started = true;
    }
    while (counts_rc == SQLITE_ROW && sqlite3_column_int64(counts.get(), 0) < id) {
      counts_rc = sqlite3_step(counts.get());
    }
    std::int64_t count = 1;
    if (counts_rc == SQLITE_ROW && sqlite3_column_int64(counts.get(), 0) == id &&
        !plain_use_count(counts.get(), 1, count)) {
      return false;
    }
    std::u16string_view name = SQLite::column_view(expansions, 1);
    std::u16string_view text = SQLite::column_view(expansions, 2);
    std::u16string_view shortcut = SQLite::column_view(expansions, 3);
    if (units_.size() + name.size() + text.size() + shortcut.size() > std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    rows_.push_back({id, count, static_cast<std::uint32_t>(units_.size()), static_cast<std::uint32_t>(name.size()),
                     static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(shortcut.size()),
                     is_fast_write(text), false, false});
    units_.append(name).append(text).append(shortcut);
  }
  if (rc != SQLITE_DONE || (counts_rc != SQLITE_ROW && counts_rc != SQLITE_DONE)) return false;
  // Kept until the file changes: give back what growing left spare.
  units_.shrink_to_fit();
  rows_.shrink_to_fit();
  return true;
}

Suggestion_rows::Row* Suggestion_rows::find(std::int64_t id) {
  for (std::vector<Row>* rows : {&rows_, &added_rows_}) {
    auto at =
        std::lower_bound(rows->begin(), rows->end(), id, [](const Row& row, std::int64_t key) { return row.id < key; });
    if (at != rows->end() && at->id == id) return &*at;
  }
  return nullptr;
}

bool Suggestion_rows::put(std::int64_t id, std::int64_t count, std::u16string_view name, std::u16string_view text,
                          std::u16string_view shortcut) {
  if (added_units_.size() + name.size() + text.size() + shortcut.size() > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  Row row{id,
          count,
          static_cast<std::uint32_t>(added_units_.size()),
          static_cast<std::uint32_t>(name.size()),
          static_cast<std::uint32_t>(text.size()),
          static_cast<std::uint32_t>(shortcut.size()),
          is_fast_write(text),
          true,
          false};
  added_units_.append(name).append(text).append(shortcut);
  if (Row* kept = find(id)) {
    if (kept->removed) {
      --removed_rows_;
    } else {
      replaced_units_ += length(*kept);
    }
    *kept = row;
  } else {
    auto at = std::lower_bound(added_rows_.begin(), added_rows_.end(), id,
                               [](const Row& added, std::int64_t key) { return added.id < key; });
    added_rows_.insert(at, row);
  }
  compact_when_due();
  return true;
}

void Suggestion_rows::remove(std::int64_t id) {
  Row* row = find(id);
  if (!row || row->removed) return;
  replaced_units_ += length(*row);
  if (row >= rows_.data() && row < rows_.data() + rows_.size()) {
    row->removed = true;
    ++removed_rows_;
  } else {
    added_rows_.erase(added_rows_.begin() + (row - added_rows_.data()));
  }
  compact_when_due();
}

void Suggestion_rows::set_count(std::int64_t id, std::int64_t count) {
  if (Row* row = find(id)) row->count = count;
}

void Suggestion_rows::reset_counts() {
  for (std::vector<Row>* rows : {&rows_, &added_rows_}) {
    for (Row& row : *rows) row.count = 1;
  }
}

// Merges the side arrays into arrays of exactly the needed size once they, or what was replaced,
// reach a sixteenth of the rows read.
void Suggestion_rows::compact_when_due() {
  if (added_units_.size() + replaced_units_ <= units_.size() / 16 + 4096 &&
      added_rows_.size() + removed_rows_ <= rows_.size() / 16 + 64) {
    return;
  }
  Suggestion_rows fresh;
  size_t units = 0;
  for (const std::vector<Row>* rows : {&rows_, &added_rows_}) {
    for (const Row& row : *rows) units += row.removed ? 0 : length(row);
  }
  fresh.units_.reserve(units);
  fresh.rows_.reserve(size());
  auto append = [&](const Row& row) {
    Row moved = row;
    moved.start = static_cast<std::uint32_t>(fresh.units_.size());
    moved.added = false;
    fresh.units_.append(units_of(row), length(row));
    fresh.rows_.push_back(moved);
  };
  auto added = added_rows_.begin();
  for (const Row& row : rows_) {
    for (; added != added_rows_.end() && added->id < row.id; ++added) append(*added);
    if (!row.removed) append(row);
  }
  for (; added != added_rows_.end(); ++added) append(*added);
  *this = std::move(fresh);
}

std::vector<Suggestion_t> Suggestion_rows::rank(std::u16string_view term, std::int32_t limit) const {
  const Match_term match_term(term);
  Best_rows best(limit);
  for (const std::vector<Row>* rows : {&rows_, &added_rows_}) {
    for (const Row& row : *rows) {
      if (row.removed) continue;
      int match = match_term.score(name(row), text(row), shortcut(row));
      std::int64_t score = row.count + match;
      if (match == 0 || !best.wants(score, row.id)) continue;
      best.add({score, row.id, row.fast_write, make_suggestion(name(row), shortcut(row), score, row.id)});
    }
  }
  return best.take();
}

size_t Suggestion_rows::memory_bytes() const {
  return (units_.capacity() + added_units_.capacity()) * sizeof(char16_t) +
         (rows_.capacity() + added_rows_.capacity()) * sizeof(Row);
}

const Suggestion_rows* Suggestion_cache::rows(sqlite3* db) {
  if (!db) return nullptr;
  std::int64_t version = data_version_of(db);
  std::int64_t changes = sqlite3_total_changes64(db);
  bool in_transaction = sqlite3_get_autocommit(db) == 0;
  bool unchanged = state_ != State::stale && !in_transaction && version == data_version_ && changes == total_changes_;
  if (unchanged) return state_ == State::current ? &rows_ : nullptr;
  data_version_ = version;
  total_changes_ = changes;
  bool loaded = rows_.load(db);
  if (!loaded) rows_ = Suggestion_rows();
  // Rows read inside a transaction may still be rolled back: they serve this call only.
  if (in_transaction || version < 0) {
    state_ = State::stale;
  } else {
    state_ = loaded ? State::current : State::unsupported;
  }
  return loaded ? &rows_ : nullptr;
}

void Suggestion_cache::clear() { state_ = State::stale; }

Suggestion_rows* Suggestion_cache::rows_to_edit(std::int64_t data_version) {
  return state_ == State::current && data_version >= 0 && data_version == data_version_ ? &rows_ : nullptr;
}

void Suggestion_cache::edited(sqlite3* db) {
  if (state_ == State::current) total_changes_ = sqlite3_total_changes64(db);
}

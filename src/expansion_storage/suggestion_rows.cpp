// Reading the expansions for the suggestions (a merge of the expansions and the statistics, both
// in id order), keeping them fresh, and ranking them for a term.
#include "expansion_storage/suggestion_rows.h"

#include <algorithm>
#include <limits>

#include "expansion_storage/sql_functions.h"
#include "sql/statement.h"

namespace Expansion_storage {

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
    std::optional<Row> row = make_row(id, count, name, text, shortcut, false);
    if (!row) return false;
    rows_.push_back(*row);
  }
  if (rc != SQLITE_DONE || (counts_rc != SQLITE_ROW && counts_rc != SQLITE_DONE)) return false;
  // Kept until the file changes: give back what growing left spare.
  text_.finish_loading();
  rows_.shrink_to_fit();
  return true;
}

// The row's texts go into the loaded or the side array as one run; none when they do not fit.
std::optional<Suggestion_rows::Row> Suggestion_rows::make_row(std::int64_t id, std::int64_t count,
                                                              std::u16string_view name, std::u16string_view text,
                                                              std::u16string_view shortcut, bool added) {
  size_t length = name.size() + text.size() + shortcut.size();
  if (length > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  std::optional<std::uint32_t> start =
      added ? text_.add({name, text, shortcut}) : text_.load({name, text, shortcut});
  if (!start) return std::nullopt;
  return Row{id,
             count,
             *start,
             static_cast<std::uint32_t>(name.size()),
             static_cast<std::uint32_t>(text.size()),
             static_cast<std::uint32_t>(shortcut.size()),
             is_fast_write(text),
             added,
             false};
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
  std::optional<Row> made = make_row(id, count, name, text, shortcut, true);
  if (!made) return false;
  const Row& row = *made;
  if (Row* kept = find(id)) {
    if (kept->removed) {
      --removed_rows_;
    } else {
      text_.give_up(length(*kept));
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
  text_.give_up(length(*row));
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

// Merges the side arrays into arrays of exactly the needed size when their rule says so.
void Suggestion_rows::compact_when_due() {
  if (!text_.compaction_due()) return;
  Suggestion_rows fresh;
  size_t units = 0;
  for (const std::vector<Row>* rows : {&rows_, &added_rows_}) {
    for (const Row& row : *rows) units += row.removed ? 0 : length(row);
  }
  fresh.text_.reserve_loaded(units);
  fresh.rows_.reserve(size());
  auto append = [&](const Row& row) {
    Row moved = row;
    // The texts already fitted 32-bit offsets in the arrays they came from, and fit together.
    moved.start = *fresh.text_.load({std::u16string_view(units_of(row), length(row))});
    moved.added = false;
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
  return text_.memory_bytes() + (rows_.capacity() + added_rows_.capacity()) * sizeof(Row);
}

bool Suggestion_rows::same_as(const Suggestion_rows& other) const {
  std::vector<const Row*> mine = live_rows(), theirs = other.live_rows();
  if (mine.size() != theirs.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    const Row& a = *mine[i];
    const Row& b = *theirs[i];
    if (a.id != b.id || a.count != b.count || a.fast_write != b.fast_write || name(a) != other.name(b) ||
        text(a) != other.text(b) || shortcut(a) != other.shortcut(b)) {
      return false;
    }
  }
  return true;
}

// Every row that is not removed, in id order.
std::vector<const Suggestion_rows::Row*> Suggestion_rows::live_rows() const {
  std::vector<const Row*> live;
  auto added = added_rows_.begin();
  for (const Row& row : rows_) {
    for (; added != added_rows_.end() && added->id < row.id; ++added) live.push_back(&*added);
    if (!row.removed) live.push_back(&row);
  }
  for (; added != added_rows_.end(); ++added) live.push_back(&*added);
  return live;
}

// Both row arrays strictly in id order and apart, the removed ones counted, every text inside its
// array, and the side arrays compacted when due.
std::string Suggestion_rows::fault() const {
  size_t removed = 0;
  for (const std::vector<Row>* rows : {&rows_, &added_rows_}) {
    for (size_t i = 0; i < rows->size(); ++i) {
      const Row& row = (*rows)[i];
      if (i > 0 && (*rows)[i - 1].id >= row.id) return "rows out of id order";
      if (row.removed) {
        if (rows == &added_rows_) return "a removed row among the added ones";
        ++removed;
        continue;
      }
      size_t units = row.added ? text_.added_units() : text_.loaded_units();
      if (size_t{row.start} + length(row) > units) return "a row's texts lie outside their array";
      if (rows == &added_rows_ && !row.added) return "an added row with texts in the loaded array";
    }
  }
  for (const Row& row : added_rows_) {
    auto at = std::lower_bound(rows_.begin(), rows_.end(), row.id,
                               [](const Row& kept, std::int64_t key) { return kept.id < key; });
    if (at != rows_.end() && at->id == row.id) return "an id both among the rows read and the rows added";
  }
  if (removed != removed_rows_) return "count of removed rows is wrong";
  if (text_.compaction_due()) return "side arrays past the compaction rule";
  return "";
}

}  // namespace Expansion_storage

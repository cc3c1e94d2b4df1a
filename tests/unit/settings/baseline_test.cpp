// The baseline command: the conversions of "frequency", the byte layouts the main application
// reads, the statistics path that is only written when given, the question before a stored path
// moves, and that a failing read or a held lock writes nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <optional>

#include "question/question.h"
#include "settings/baseline_command.h"
#include "sql/statement.h"
#include "support/base64.h"
#include "support/sqlite_rows.h"
#include "support/temp_dir.h"
#include "support/working_directory.h"

namespace Settings {

namespace {

using Test_support::base64_encode_u16;
using Test_support::Temp_dir;
using Test_support::u16;

using Stored = std::map<std::string, std::string>;

// Every row of the store: key and the value's bytes in upper-case hexadecimal.
Stored stored_values(const std::filesystem::path& file) {
  Stored rows;
  if (!std::filesystem::exists(file)) return rows;
  for (const auto& row : Test_support::query_rows(file, "SELECT key, hex(value) FROM key_value_store")) {
    rows[row[0]] = row[1];
  }
  return rows;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) out += {digits[byte >> 4], digits[byte & 15]};
  return out;
}

// ASCII text as UTF-16LE: each character followed by a zero byte.
std::string ascii_utf16le(std::string_view text) {
  std::string bytes;
  for (char c : text) bytes += {c, '\0'};
  return hex(bytes);
}

std::string int32le(std::uint32_t value) {
  return hex(std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 24)});
}

Question::Answer go_ahead(const Question::Question_t&) { return Question::Answer::go_ahead; }

// Moving a stored path asks first; these tests answer yes unless they script the answer.
class Baseline : public ::testing::Test {
 protected:
  Baseline() : previous_asker_(Question::set_question_asker(go_ahead)) {}
  ~Baseline() override { Question::set_question_asker(previous_asker_); }

  Util::Outcome configure(std::string_view json) {
    return configure_baseline_at(store_path(), base64_encode_u16(json));
  }
  std::u16string store_path() const { return u16(dir_ / "kv_store.db"); }
  Stored stored() const { return stored_values(dir_ / "kv_store.db"); }
  bool store_exists() const { return std::filesystem::exists(dir_ / "kv_store.db"); }

  Temp_dir dir_;
  Test_support::Working_directory cwd_{dir_.path()};  // where a first store looks for "snippets.db"
  Question::Question_asker previous_asker_;
};

TEST(BaselineFrequency, ConvertsNumbersAndBooleans) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"3600", 3600},
      {"-5", -5},
      {"2147483647", 2147483647},
      {"4294967295", -1},            // unsigned: low 32 bits
      {"4294967301", 5},             // 2^32 + 5
      {"-4294967291", 5},            // -(2^32) + 5
      {"18446744073709551615", -1},  // largest unsigned JSON integer
      {"3600.9", 3600},
      {"-3600.9", -3600},
      {"0.5", 0},
      {"1e3", 1000},
      {"true", 1},
      {"false", 0},
      {"1e20", INT32_MIN},  // beyond the 32-bit range
      {"-2147483648.5", INT32_MIN},
  };
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(baseline_frequency(nlohmann::json::parse(json)), expected) << json;
  }
}

TEST(BaselineFrequency, OtherTypesThrowTheLibrarysTypeError) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"7200\"", "string"}, {"null", "null"}, {"[1]", "array"}, {"{}", "object"}};
  for (const auto& [json, type_name] : cases) {
    try {
      baseline_frequency(nlohmann::json::parse(json));
      ADD_FAILURE() << json << " did not throw";
    } catch (const nlohmann::json::type_error& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("type must be number, but is ") + type_name),
                std::string::npos)
          << error.what();
    }
  }
}

TEST_F(Baseline, WritesTheLayoutsTheMainApplicationReads) {
  // "C:\stats\ä€𝄞": 9 ASCII units, one Latin-1, one BMP, one surrogate pair = 13 UTF-16 units.
  ASSERT_TRUE(configure(R"({"path":"C:\\stats\\ä€𝄞","frequency":3600,"stats_path":"D:\\s"})").is_applied());
  std::string path_bytes = ascii_utf16le("C:\\stats\\") + "E400AC2034D81EDD";
  Stored expected{{"baseline_client.sync_path", path_bytes},
                  {"baseline_client.frequency", int32le(3600)},
                  {"baseline_client.statistics_path", ascii_utf16le("D:\\s")}};
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(stored()["baseline_client.sync_path"].size(), 2 * 26u);
}

TEST_F(Baseline, OnlyAPathWritesTheDefaultFrequencyAndNoStatisticsPath) {
  ASSERT_TRUE(configure(R"({"path":"p"})").is_applied());
  Stored expected{{"baseline_client.sync_path", ascii_utf16le("p")}, {"baseline_client.frequency", int32le(7200)}};
  EXPECT_EQ(stored(), expected);
}

TEST_F(Baseline, EmptyStatisticsPathKeepsTheEarlierOne) {
  ASSERT_TRUE(configure(R"({"path":"p","stats_path":"old"})").is_applied());
  ASSERT_TRUE(configure(R"({"path":"q","frequency":-1,"stats_path":""})").is_applied());
  Stored expected{{"baseline_client.sync_path", ascii_utf16le("q")},
                  {"baseline_client.frequency", int32le(0xffffffff)},
                  {"baseline_client.statistics_path", ascii_utf16le("old")}};
  EXPECT_EQ(stored(), expected);
}

TEST_F(Baseline, NoPathTouchesNoDatabase) {
  for (const char* json : {R"({})", R"({"path":""})", R"({"frequency":5,"stats_path":"s"})"}) {
    EXPECT_TRUE(configure(json).is_failed()) << json;
    EXPECT_FALSE(store_exists()) << json;
  }
}

TEST_F(Baseline, UnreadablePayloadsFailWithTheirReason) {
  const std::u16string base64 = u"The link's content is damaged: it is not valid base64.";
  const std::u16string json = u"The link's content is damaged: it is not valid JSON.";
  const std::u16string field = u"The link's content is damaged: a field is missing or has the wrong type.";
  const std::pair<std::u16string, std::u16string> payloads[] = {
      {u"not base64!", base64},
      {base64_encode_u16("{\"path\":"), json},
      {base64_encode_u16("{\"path\":\"p\"} // comment"), json},
      {base64_encode_u16("[\"p\"]"), field},
      {base64_encode_u16("\"p\""), field},
      {base64_encode_u16(R"({"path":7})"), field},
      {base64_encode_u16("{\"path\":\"\xff\"}"), json},
  };
  for (const auto& [payload, reason] : payloads) {
    Util::Outcome outcome = configure_baseline_at(store_path(), payload);
    EXPECT_TRUE(outcome.is_failed()) << std::string(payload.begin(), payload.end());
    EXPECT_EQ(outcome.english(), reason) << std::string(payload.begin(), payload.end());
    EXPECT_FALSE(store_exists());
  }
}

TEST_F(Baseline, ValuesTheStoreHoldsAlreadyChangeNothing) {
  ASSERT_TRUE(configure(R"({"path":"p","frequency":30,"stats_path":"s"})").is_applied());
  EXPECT_EQ(configure(R"({"path":"p","frequency":30,"stats_path":"s"})").kind(),
            Util::Outcome::Kind::nothing_to_change);
  // An empty statistics path keeps the stored one, so it changes nothing either.
  EXPECT_EQ(configure(R"({"path":"p","frequency":30})").kind(), Util::Outcome::Kind::nothing_to_change);
  EXPECT_TRUE(configure(R"({"path":"p","frequency":31})").is_applied());
}

TEST_F(Baseline, AFailingReadWritesNothing) {
  EXPECT_TRUE(configure(R"({"path":"a","frequency":"60"})").is_failed());
  EXPECT_FALSE(store_exists());

  ASSERT_TRUE(configure(R"({"path":"a","frequency":30})").is_applied());
  Stored before = stored();
  EXPECT_TRUE(configure(R"({"path":"b","frequency":60,"stats_path":["x"]})").is_failed());
  EXPECT_EQ(stored(), before);
}

TEST_F(Baseline, AHeldWriteLockFailsTheWholeConfiguration) {
  ASSERT_TRUE(configure(R"({"path":"a","frequency":30})").is_applied());
  Stored before = stored();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "kv_store.db").string().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    SQLite::Lock_deadline deadline(std::chrono::milliseconds(200));
    EXPECT_EQ(configure(R"({"path":"b","frequency":60,"stats_path":"s"})").english(),
              u"Your data is in use by another program. Please try again in a moment.");
  }
  sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(stored(), before);
}

Question::Answer path_answer = Question::Answer::keep;
std::vector<Question::Question_t> path_questions;

Question::Answer scripted_path_answer(const Question::Question_t& question) {
  path_questions.push_back(question);
  return path_answer;
}

// A stored synchronisation or statistics path is moved to a different one only after the user's
// yes; a first configuration, the same paths again (with another frequency), or an empty statistics
// path asks nothing. The question names the old and the new path.
TEST_F(Baseline, MovingAStoredPathAsksFirst) {
  Question::set_question_asker(scripted_path_answer);
  const char* stored_json = R"({"path":"C:/sync","frequency":30,"stats_path":"C:/stats"})";
  const struct {
    const char* link;
    Question::Answer answer;
    bool asks;
    bool written;
    const char16_t* shown;  // a line of the question
  } cases[] = {
      {R"({"path":"//host/share","frequency":30})", Question::Answer::keep, true, false,
       u"Synchronisation path: C:/sync → //host/share"},
      {R"({"path":"//host/share","frequency":30})", Question::Answer::not_asked, true, false, u"C:/sync"},
      {R"({"path":"//host/share","frequency":30})", Question::Answer::go_ahead, true, true, u"C:/sync"},
      {R"({"path":"C:/sync","stats_path":"//evil/s"})", Question::Answer::keep, true, false,
       u"Statistics path: C:/stats → //evil/s"},
      {R"({"path":"C:/sync","frequency":60,"stats_path":"C:/stats"})", Question::Answer::keep, false, true, nullptr},
      {R"({"path":"C:/sync","frequency":60,"stats_path":""})", Question::Answer::keep, false, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    std::filesystem::remove(dir_ / "kv_store.db");
    path_questions.clear();
    ASSERT_TRUE(configure(stored_json).is_applied());
    ASSERT_TRUE(path_questions.empty());  // a first configuration asks nothing
    Stored before = stored();
    path_answer = c.answer;
    EXPECT_EQ(configure(c.link).kind(), c.written ? Util::Outcome::Kind::applied : Util::Outcome::Kind::kept);
    EXPECT_EQ(stored() != before, c.written);
    ASSERT_EQ(path_questions.size(), c.asks ? 1u : 0u);
    if (c.shown) {
      EXPECT_NE(path_questions[0].text.find(c.shown), std::u16string::npos);
    }
  }
}

// A store that refuses the second of the three writes, after the first went in: the transaction
// takes the first back, so the settings stay as they were, none of the link's.
TEST_F(Baseline, AWriteRefusedAfterTheFirstLeavesNothingHalfWritten) {
  ASSERT_TRUE(configure(R"({"path":"a","frequency":30,"stats_path":"s"})").is_applied());
  Stored before = stored();
  Test_support::run_sql(dir_ / "kv_store.db",
                        "CREATE TRIGGER refuse_frequency BEFORE INSERT ON key_value_store "
                        "WHEN NEW.key = 'baseline_client.frequency' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_TRUE(configure(R"({"path":"b","frequency":60,"stats_path":"t"})").is_failed());
  EXPECT_EQ(stored(), before);
}

TEST(HandleBaseline, OnlyTheExactWordConfigure) {
  // Settings that would be applied, so only the word decides. None of these reaches the store
  // (which would be next to the test program).
  const std::u16string settings = base64_encode_u16(R"({"path":"p","frequency":5})");
  for (std::u16string word : {u"Configure/", u"CONFIGURE/", u"configur/", u"configured/", u"configure", u"",
                              u"/configure/", u"configure\\", u"configure%2F"}) {
    EXPECT_EQ(handle_baseline(word + settings).english(),
              u"This link's command is not known to this version of Wrenquill.")
        << std::string(word.begin(), word.end());
  }
}

}  // namespace

}  // namespace Settings

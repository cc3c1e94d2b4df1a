// The multiuser settings file: the decoding chain, the written content and its member order, and
// that an existing file survives every run that does not complete, including one that is ended
// while the user is still choosing a name, and every run that finds it damaged.
#include <gtest/gtest.h>

#include <stdexcept>

#include "question/question.h"
#include "settings/multiuser_command.h"
#include "support/base64.h"
#include "support/temp_dir.h"

namespace Settings {

namespace {

using Test_support::base64_encode;
using Test_support::base64_encode_u16;
using Test_support::read_file;
using Test_support::Temp_dir;
using Test_support::u16;
using Test_support::write_file;

constexpr const char* account = R"({"type":"team","company_id":42,"api_secret":"s3cr\u00e9t","obfuscator":[1,2]})";

// The askers receive nothing but the name to fill in, so what they record and what they answer is
// kept at namespace scope. SetUp resets the count, the answer and the watched path for each test.
int asked = 0;
std::u16string answer;
std::string file_while_asking;
std::filesystem::path watched_file;

bool answer_with_name(std::u16string& name) {
  ++asked;
  // Reads the target in the middle of the run, at the moment the user would be looking at the
  // dialog. This is how a test sees whether the old file is still whole at that point.
  file_while_asking = read_file(watched_file);
  name = answer;
  return true;
}

// Returning false means that no question could be shown; the name is left untouched and the run
// goes on with the default one.
bool cannot_ask(std::u16string&) {
  ++asked;
  return false;
}

// Stands in for a program that ends during the dialog: control leaves the asker without a name or
// a return value.
bool ended_while_asking(std::u16string&) {
  ++asked;
  throw std::runtime_error("program ended while the dialog was open");
}

class Multiuser : public ::testing::Test {
 protected:
  void SetUp() override {
    asked = 0;
    // One Latin-1 letter and one character that needs a surrogate pair in UTF-16, so the
    // conversion to UTF-8 is tested with two-byte and four-byte results.
    answer = u"Zoë 𝄞";
    watched_file = file();
  }
  std::filesystem::path file() const { return dir_ / "multiuser.json"; }
  Util::Outcome run(std::u16string_view payload, Friendly_name_asker ask = answer_with_name) {
    return write_multiuser_settings(u16(file()), payload, ask);
  }
  // Only the target itself: no temporary file stays behind.
  size_t files_in_dir() const {
    // Counts every entry of the folder, so a leftover temporary file makes the result 2 instead of
    // 1.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_.path()), {}));
  }

  Temp_dir dir_;
};

TEST_F(Multiuser, WritesEveryMemberAndTheChosenNameCompactInNameOrder) {
  // The members are deliberately out of name order. "extra" is not a required member and is null,
  // yet must be kept, and the link's own friendly_name must lose to the name the user gives.
  std::string json = R"({"type":1,"company_id":"c","api_secret":"s","obfuscator":[1,2],"extra":null,)"
                     R"("friendly_name":"from the link"})";
  ASSERT_TRUE(run(base64_encode_u16(json)).is_applied());
  EXPECT_EQ(
      read_file(file()),
      "{\"api_secret\":\"s\",\"company_id\":\"c\",\"extra\":null,\"friendly_name\":\"Zo\xc3\xab \xf0\x9d\x84\x9e\","
      "\"obfuscator\":[1,2],\"type\":1}");
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(Multiuser, DefaultNameWhenTheQuestionCannotBeShown) {
  ASSERT_TRUE(run(base64_encode_u16(account), cannot_ask).is_applied());
  std::string written = read_file(file());
  EXPECT_NE(written.find(R"("friendly_name":"friendly user name")"), std::string::npos) << written;
}

TEST_F(Multiuser, PercentEncodedBase64Decodes) {
  // This object's base64 holds "+" and "/"; the link carries them percent-encoded.
  std::string json = R"({"api_secret":">>>???","company_id":0,"obfuscator":0,"type":0})";
  std::string encoded = base64_encode(json);
  ASSERT_NE(encoded.find('+'), std::string::npos);
  std::u16string payload;
  // One escape uses an upper-case hex digit and the other a lower-case one, so both spellings must
  // decode.
  for (char c : encoded) payload += c == '+' ? u"%2B" : c == '/' ? u"%2f" : std::u16string(1, c);
  ASSERT_TRUE(run(payload).is_applied());
  EXPECT_NE(read_file(file()).find(R"("api_secret":">>>???")"), std::string::npos);
}

TEST_F(Multiuser, RefusedPayloadsLeaveTheFileAndAskNothing) {
  const std::string existing = "{\"existing\":true}\r\n";
  // The payloads fail at different stages: a missing member, an array or a string instead of an
  // object, text after the object, a broken percent escape at the start or the end, invalid
  // base64, and nothing at all. The string even contains the four member names, so a mere text
  // search would accept it.
  const std::u16string payloads[] = {
      base64_encode_u16(R"({"type":"t","company_id":1,"api_secret":"s"})"),  // no obfuscator
      base64_encode_u16(R"([{"type":"t","company_id":1,"api_secret":"s","obfuscator":1}])"),
      base64_encode_u16(R"("type company_id api_secret obfuscator")"),
      base64_encode_u16(std::string(account) + " trailing"),
      u"%zz" + base64_encode_u16(account),
      u"e30=%",
      u"not*base64",
      u"",
  };
  for (const auto& payload : payloads) {
    // Restored in each round, so damage done by one payload cannot carry over into the next. The
    // content is valid JSON, which keeps the damaged-file check from being the reason for the
    // failure.
    write_file(file(), existing);
    EXPECT_TRUE(run(payload).is_failed()) << std::string(payload.begin(), payload.end());
    EXPECT_EQ(read_file(file()), existing);
  }
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(Multiuser, OldFileStaysUntilTheNewOneIsComplete) {
  const std::string existing = R"({"old":1})";
  write_file(file(), existing);
  ASSERT_TRUE(run(base64_encode_u16(account)).is_applied());
  // While the name was being asked for, the target still held the old content; the new content
  // appears only after the answer.
  EXPECT_EQ(file_while_asking, existing);
  EXPECT_NE(read_file(file()), existing);

  write_file(file(), existing);
  // The exception does not reach the test but comes back as a failed outcome, with the old file
  // intact and no temporary file left.
  EXPECT_TRUE(run(base64_encode_u16(account), ended_while_asking).is_failed());
  EXPECT_EQ(read_file(file()), existing);
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(Multiuser, UnwritableTargetIsReportedBeforeAsking) {
  // The folder "no" does not exist, and the message names that folder, not the file in it.
  std::filesystem::path missing_folder = dir_ / "no" / "multiuser.json";
  EXPECT_EQ(write_multiuser_settings(u16(missing_folder), base64_encode_u16(account), answer_with_name).english(),
            u"The team settings could not be written to " + u16(dir_ / "no") + u".");
  // Here the target path exists but is a directory, so no file can take its place.
  std::filesystem::create_directory(dir_ / "folder_in_the_way");
  EXPECT_TRUE(write_multiuser_settings(u16(dir_ / "folder_in_the_way"), base64_encode_u16(account), answer_with_name)
                  .is_failed());
  EXPECT_EQ(asked, 0);
}

// A file that is not JSON is the user's damaged file: the link fails before it asks anything and
// leaves the file byte for byte. An empty or blank file holds no account and is written.
TEST_F(Multiuser, DamagedFileIsLeftAndTheLinkFails) {
  const struct {
    std::string file;
    bool damaged;
  } cases[] = {
      {"not an account", true}, {R"({"company_id":"acme","api_secret":)", true}, {"}{", true}, {"", false},
      {" \r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // All rounds share one fixture, and the undamaged ones do ask for a name. Without the reset
    // their count would leak into a later round.
    asked = 0;
    write_file(file(), c.file);
    Util::Outcome outcome = run(base64_encode_u16(account));
    if (c.damaged) {
      EXPECT_EQ(outcome.english(), u"The file " + u16(file()) + u" is damaged; it was left as it is.");
      EXPECT_EQ(read_file(file()), c.file);
      EXPECT_EQ(asked, 0);
    } else {
      EXPECT_TRUE(outcome.is_applied());
      EXPECT_NE(read_file(file()), c.file);
    }
    EXPECT_EQ(files_in_dir(), 1u);
  }
}

Question::Answer account_answer = Question::Answer::keep;
std::vector<Question::Question_t> account_questions;

// Keeps a copy of each question, so that its number and text can be checked after the run. It
// answers the question about replacing an account; the friendly name still comes from
// answer_with_name.
Question::Answer scripted_account_answer(const Question::Question_t& question) {
  account_questions.push_back(question);
  return account_answer;
}

// An account with another company or secret is replaced only after a yes; the question names both
// companies and never a secret. The same account again, or a file that holds no account, asks nothing.
TEST_F(Multiuser, ADifferentAccountIsReplacedOnlyAfterTheUsersYes) {
  Question::Question_asker previous = Question::set_question_asker(scripted_account_answer);
  const std::string stored = R"({"api_secret":"old-secret","company_id":"acme","friendly_name":"me"})";
  // With the same link, only go_ahead writes; keep and not_asked both leave the file. The fourth
  // case differs in the secret alone, which is enough to ask. In the fifth, company and secret
  // match, so the other members and the trailing line break do not matter.
  const struct {
    std::string file;
    std::string link;
    Question::Answer answer;
    bool asks;
    bool written;
  } cases[] = {
      {stored, R"({"company_id":"evil","api_secret":"new-secret","obfuscator":0,"type":0})", Question::Answer::keep,
       true, false},
      {stored, R"({"company_id":"evil","api_secret":"new-secret","obfuscator":0,"type":0})",
       Question::Answer::not_asked, true, false},
      {stored, R"({"company_id":"evil","api_secret":"new-secret","obfuscator":0,"type":0})", Question::Answer::go_ahead,
       true, true},
      {stored, R"({"company_id":"acme","api_secret":"new-secret","obfuscator":0,"type":0})", Question::Answer::keep,
       true, false},
      {stored + "\r\n", R"({"company_id":"acme","api_secret":"old-secret","obfuscator":0,"type":0})",
       Question::Answer::keep, false, true},
      {R"(["not an account"])", R"({"company_id":"evil","api_secret":"new-secret","obfuscator":0,"type":0})",
       Question::Answer::keep, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " <- " + c.link);
    account_questions.clear();
    account_answer = c.answer;
    write_file(file(), c.file);
    // A refusal is reported as kept, not as failed, because the user decided it.
    EXPECT_EQ(run(base64_encode_u16(c.link)).kind(),
              c.written ? Util::Outcome::Kind::applied : Util::Outcome::Kind::kept);
    EXPECT_EQ(read_file(file()) != c.file, c.written);
    ASSERT_EQ(account_questions.size(), c.asks ? 1u : 0u);
    // Without a question there is no element 0 to look at.
    if (!c.asks) continue;
    const std::u16string& text = account_questions[0].text;
    EXPECT_NE(text.find(u"Your company: acme"), std::u16string::npos);
    // Also catches a pasted piece of JSON, since the member name "api_secret" with its closing
    // quote ends the same way.
    EXPECT_EQ(text.find(u"secret\""), std::u16string::npos);
    EXPECT_EQ(text.find(u"old-secret"), std::u16string::npos);
    EXPECT_EQ(text.find(u"new-secret"), std::u16string::npos);
  }
  EXPECT_EQ(files_in_dir(), 1u);
  Question::set_question_asker(previous);
}

}  // namespace

}  // namespace Settings

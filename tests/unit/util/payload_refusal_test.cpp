// The refusals of damaged content are told apart by the errors the decoders and the JSON library
// really raise (some only by their message), and a numbered refusal names its entry or action.
#include "util/payload_refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "util/encodings.h"
#include "util/json_payload.h"

namespace Util {

namespace {

using Refusal_kind = Payload_refusal_kind;

Byte_vector text_bytes(const std::string& text) { return Byte_vector(text.begin(), text.end()); }

// The deeply nested case has 1000 opening brackets and no closing one, so it is also JSON cut
// short. Expecting nested_too_deeply for it means that the depth limit has to strike before the
// parser reaches the end of the text.
TEST(DamagedContent, EachDecoderErrorBecomesItsRefusal) {
  const struct {
    const char* what;
    // Holding the call in a function delays it until the loop runs it, so the error is raised
    // inside the try block and not while the table is being built.
    std::function<void()> decode;
    Refusal_kind refusal;
  } cases[] = {
      {"base64 with a character outside the alphabet", [] { base64_decode(std::u16string_view(u"ab!d")); },
       Refusal_kind::not_base64},
      {"a percent escape without hex digits", [] { percent_decode(std::u16string_view(u"a%zz")); },
       Refusal_kind::invalid_percent_escape},
      {"JSON cut short", [] { parse_json_payload(text_bytes("[1,")); }, Refusal_kind::not_json},
      {"JSON nested too deeply", [] { parse_json_payload(text_bytes(std::string(1000, '['))); },
       Refusal_kind::nested_too_deeply},
      {"a missing member", [] { (void)nlohmann::json::object().at("type"); },
       Refusal_kind::field_missing_or_wrong_type},
      {"a member of the wrong type", [] { (void)nlohmann::json(1).get<std::string>(); },
       Refusal_kind::field_missing_or_wrong_type},
      {"any other error", [] { throw std::runtime_error("disk on fire"); }, Refusal_kind::unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.decode();
      // Reached only when decode returned normally. The failure is recorded without leaving the
      // test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      // The error is caught by reference, which keeps its real type and message for
      // damaged_content; a copy into a plain std::exception would lose both.
      EXPECT_EQ(damaged_content(error).kind, c.refusal) << error.what();
    }
  }
}

// The number goes into the sentence as given, without an offset: 3 becomes "Entry 3". The last
// case leaves the number out, since its sentence has no place for one.
TEST(RefusalOutcome, FailsAndNamesTheNumberOfTheEntryOrAction) {
  const struct {
    Payload_refusal refusal;
    std::u16string english;
  } cases[] = {
      {{Refusal_kind::entry_damaged, 3},
       u"Entry 3 of the package is damaged: a field is missing or has the wrong type."},
      {{Refusal_kind::action_damaged, 12},
       u"Quick action 12 of the link is damaged: a field is missing or has the wrong type."},
      {{Refusal_kind::action_without_type_or_code, 1}, u"Quick action 1 of the link has no type or no code."},
      {{Refusal_kind::unreadable}, u"The link's content could not be read."},
  };
  for (const auto& c : cases) {
    Outcome outcome = refusal_outcome(c.refusal);
    EXPECT_TRUE(outcome.is_failed());
    EXPECT_EQ(outcome.english(), c.english);
  }
}

}  // namespace

}  // namespace Util

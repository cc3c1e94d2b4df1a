// The depth limit of JSON payloads: documents up to the limit parse as usual, deeper ones (arrays
// or objects, however deep) raise the library's out_of_range error instead of being accepted and
// later overflowing the stack when written out.
#include "util/json_payload.h"

#include <gtest/gtest.h>

#include <string>

namespace Util {

namespace {

Byte_vector bytes(const std::string& text) { return Byte_vector(text.begin(), text.end()); }

std::string arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string objects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "1" + std::string(levels, '}');
}

TEST(Json_payload, NestingUpToTheLimitParsesDeeperIsRefused) {
  struct Case {
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {R"({"id":"x","key":"ctrl+k"})", true},
      {arrays(max_json_payload_depth), true},
      {objects(max_json_payload_depth), true},
      {arrays(max_json_payload_depth + 1), false},
      {objects(max_json_payload_depth + 1), false},
      {R"([{"id":"d","extra":)" + arrays(100000) + "}]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    if (c.parses) {
      EXPECT_EQ(parse_json_payload(bytes(c.text)), nlohmann::json::parse(c.text));
    } else {
      EXPECT_THROW(parse_json_payload(bytes(c.text)), nlohmann::json::out_of_range);
    }
  }
  EXPECT_THROW(parse_json_payload(bytes("[1,")), nlohmann::json::parse_error);
}

}  // namespace

}  // namespace Util

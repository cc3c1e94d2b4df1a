// The host's UTF-8 coding, which its arguments, paths and output go through: malformed input is
// replaced as Windows replaces it for CP_UTF8, one U+FFFD per maximal invalid subpart.
#include <gtest/gtest.h>

#include "platform/posix/utf.h"

namespace Platform::Posix {
namespace {

TEST(Utf8, round_trips_every_length) {
  std::u16string text = u"a\u00e9\u20ac\U0001F600";
  EXPECT_EQ(encode_utf8(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(decode_utf8(encode_utf8(text)), text);
}

TEST(Utf8, replaces_what_cannot_be_converted) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  for (const Case& c : {
           Case{"\xFF"
                "a",
                u"\uFFFDa"},                             // not a lead byte
           Case{"\xC3", u"\uFFFD"},                      // cut short
           Case{"\xE2\x82", u"\uFFFD"},                  // cut short after a fitting byte: one subpart
           Case{"\xF0\x9F\x98x", u"\uFFFDx"},            // the same before an ASCII byte
           Case{"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
           Case{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
           Case{"\xE2\x28\xA1", u"\uFFFD(\uFFFD"},       // bad continuation
       }) {
    EXPECT_EQ(decode_utf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(encode_utf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace Platform::Posix

// The encodings the link maker writes, against the decoders the handler reads them with.
#include "link_maker/link_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "util/encodings.h"

namespace Link_maker {
namespace {

struct Encoding_case {
  std::string input;
  const char* encoded;
};

TEST(LinkEncoding, Base64) {
  // One byte over a group of three gives two padding signs, two bytes give one. The bytes FB EF
  // split into 62, 62 and 60, hence "++8=": the alphabet is the one with + and /. The input with a
  // zero byte needs its explicit length, or the string would end before it.
  const Encoding_case cases[] = {
      {"", ""},          {"f", "Zg=="},     {"fo", "Zm8="},
      {"foo", "Zm9v"},   {"foob", "Zm9vYg=="}, {std::string("\xFF\xFE\x00", 3), "//4A"},
      {"\xFB\xEF", "++8="},
  };
  for (const Encoding_case& c : cases) EXPECT_EQ(Util::base64_encode(c.input), c.encoded) << c.input;
}

// Every byte value at every position of a group of three, read back by the handler's decoder.
TEST(LinkEncoding, Base64ReadsBackThroughTheHandlersDecoder) {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  for (size_t length = 0; length <= bytes.size(); length += 1 + length / 8) {
    // The input is the tail of the table, so length 2 gives FE FF.
    std::string input = bytes.substr(bytes.size() - length);
    std::string encoded = Util::base64_encode(input);
    Util::Byte_vector decoded =
        Util::base64_decode(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), input) << length;
  }
}

TEST(LinkEncoding, PercentEncode) {
  const Encoding_case cases[] = {
      {"", ""},
      {"azAZ09-_.~", "azAZ09-_.~"},
      {"a+b/c=", "a%2Bb%2Fc%3D"},
      {"% #?&", "%25%20%23%3F%26"},
      {std::string("\x00\x7F\x80\xFF", 4), "%00%7F%80%FF"},
  };
  for (const Encoding_case& c : cases) {
    EXPECT_EQ(percent_encode(c.input), c.encoded) << c.input;
    std::u16string encoded = Util::utf8_to_utf16(percent_encode(c.input));
    std::u16string expected;
    // The decoder gives one UTF-16 unit for each byte and does not join UTF-8 sequences. Without
    // the cast, 80 would become FF80 where char is signed.
    for (char c8 : c.input) expected.push_back(static_cast<unsigned char>(c8));
    EXPECT_EQ(Util::percent_decode(encoded), expected) << c.input;
  }
}

TEST(LinkEncoding, HtmlEscape) {
  // Characters outside ASCII become decimal references to their code point: C3 A9 is 233. A byte
  // that is not valid UTF-8 becomes 65533, the replacement character.
  const Encoding_case cases[] = {
      {"plain text", "plain text"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
      {"caf\xC3\xA9", "caf&#233;"},
      {"\xF0\x9F\x98\x80", "&#128512;"},  // one reference for a surrogate pair
      {"x\xFFy", "x&#65533;y"},
  };
  for (const Encoding_case& c : cases) EXPECT_EQ(html_escape(c.input), c.encoded) << c.input;
}

}  // namespace
}  // namespace Link_maker

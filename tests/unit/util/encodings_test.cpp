// Payload decoders and encoding conversions.
#include <gtest/gtest.h>

#include <stdexcept>

#include "util/app_files.h"
#include "util/encodings.h"

namespace Util {

namespace {

// Table-driven tests run the decoders and converters on literal inputs, with raw bytes written as
// strings and turned into byte vectors for comparison. The base64 and percent decoders must throw
// on malformed input with a fixed message, while the UTF-8 and ANSI conversions must replace what
// they cannot represent.
Byte_vector bytes_of(std::string_view text) { return Byte_vector(text.begin(), text.end()); }

struct Base64_case {
  std::u16string input;
  std::string expected;  // decoded bytes
};

TEST(Base64Decode, DecodesBothFormsAlike) {
  // Missing padding is accepted, and decoding stops at the first padding, so the text after "TQ=="
  // is ignored. In "TWFu" the values 19, 22, 5 and 46 join to 24 bits, the bytes 4D 61 6E, "Man".
  const Base64_case cases[] = {
      {u"TWFu", "Man"}, {u"TWE=", "Ma"}, {u"TWE", "Ma"}, {u"TQ==", "M"},
      {u"TQ==garbage and more", "M"}, {u"", ""}, {u"AP8=", std::string("\x00\xff", 2)},
      {u"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decode(c.input), bytes_of(c.expected)) << std::string(c.input.begin(), c.input.end());
    std::string narrow(c.input.begin(), c.input.end());
    EXPECT_EQ(base64_decode(reinterpret_cast<const std::uint8_t*>(narrow.data()), narrow.size()), bytes_of(c.expected));
  }
}

TEST(Base64Decode, RejectsCharactersOutsideTheStandardAlphabet) {
  // The URL variant's "-" and "_" are refused like white space. U+0141 has the low byte 0x41, so a
  // decoder that cut units to eight bits would take it for "A".
  const std::u16string cases[] = {u"TW\nFu", u"TW Fu", u"TW-u", u"TW_u", u"TW\u0141u", u"\u00e4AAA"};
  for (const auto& input : cases) {
    try {
      base64_decode(input);
      ADD_FAILURE() << "accepted a malformed input";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "not a base64 string");
    }
  }
  // 0xC1 is "A" with the top bit set, so masking to seven bits would wrongly accept it.
  const std::uint8_t high_byte[] = {'T', 'W', 0xC1, 'u'};
  EXPECT_THROW(base64_decode(high_byte, sizeof high_byte), std::invalid_argument);
}

TEST(Base64Encode, PadsAndReadsBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(base64_encode(bytes), expected) << expected;
  std::string every_byte;
  // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  // These lengths leave remainders 2, 0 and 1 on division by 3, which covers one, no and two
  // padding characters.
  for (size_t length : {254, 255, 256}) {
    std::string encoded = base64_encode(std::string_view(every_byte).substr(256 - length));
    EXPECT_EQ(base64_decode(std::u16string(encoded.begin(), encoded.end())), bytes_of(every_byte.substr(256 - length)));
  }
}

TEST(LowerAscii, ChangesAsciiLettersOnly) {
  // The characters @, [, ` and { sit just outside the letter ranges and catch a bound that is off
  // by one.
  EXPECT_EQ(lower_ascii(std::u16string(u"@AZ[`az{\u00c4\u0130")), u"@az[`az{\u00c4\u0130");
  EXPECT_EQ(lower_ascii(std::string("Yes \xc3\x84")), "yes \xc3\x84");
}

TEST(PercentDecode, DecodesEscapesIntoSingleCodeUnits) {
  // Each escape gives one code unit, so "%C3%A4" becomes two units and is not joined as UTF-8.
  // Output is not decoded again: "%25%2541" gives "%" and then "%41". A plus sign stays a plus
  // sign.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"abc", u"abc"}, {u"a%20b", u"a b"}, {u"%4a%4A", u"JJ"}, {u"%C3%A4", u"\u00c3\u00a4"},
      {u"a+b", u"a+b"}, {u"", u""}, {u"%25%2541", u"%%41"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent_decode(input), expected);
}

TEST(PercentDecode, RejectsIncompleteOrNonHexEscapes) {
  // U+0661 is a digit outside ASCII, and its low byte is "a"; the low byte of U+0130 is "0". Both
  // would pass as hex if units were narrowed before the check.
  for (std::u16string input : {u"abc%2", u"abc%", u"%zz", u"%4\u0661", u"%\u0130A"}) {
    try {
      percent_decode(input);
      ADD_FAILURE() << "accepted a malformed escape";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "invalid hex encoding");
    }
  }
}

TEST(Utf8ToUtf16, ReplacesMalformedSequences) {
  // The explicit length 3 keeps the embedded zero from ending the string. A sequence cut off after
  // two of its three bytes gives a single replacement character, and the four-byte one becomes a
  // surrogate pair.
  const std::pair<std::string, std::u16string> cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xc3\xa4", u"\u00e4"},
      {"\xff", u"\ufffd"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"\xe2\x82", u"\ufffd"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(utf8_to_utf16(input), expected);
}

TEST(Utf16ToAnsi, NeverFails) {
  EXPECT_EQ(utf16_to_ansi(u""), "");
  EXPECT_EQ(utf16_to_ansi(u"abc"), "abc");
  // A character no single-byte code page has comes back replaced, not dropped or raised.
  EXPECT_FALSE(utf16_to_ansi(u"a\u4e2db").empty());
}

TEST(ReplaceExtension, ReplacesOnlyTheFileNamesExtension) {
  // Only a dot after the last separator counts, so "dir.v2" stays intact and "program" gets the
  // extension appended. With several dots just the last part goes: "a.b.c" becomes "a.b.lng".
  const std::tuple<std::u16string, std::u16string, std::u16string> cases[] = {
      {u"C:\\Wrenquill\\WrenquillUrl.exe", u".log", u"C:\\Wrenquill\\WrenquillUrl.log"},
      {u"C:\\dir.v2\\program", u".lng", u"C:\\dir.v2\\program.lng"},
      {u"/opt/wq/WrenquillUrl", u".log", u"/opt/wq/WrenquillUrl.log"},
      {u"a.b.c", u".lng", u"a.b.lng"},
  };
  for (const auto& [path, extension, expected] : cases) EXPECT_EQ(replace_extension(path, extension), expected);
}

}  // namespace

}  // namespace Util

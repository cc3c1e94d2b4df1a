// The exact bytes a file stream writes: Latin-1, spaces above U+00FF, CR LF line ends, the number
// formats of every insertion, and the time stamp that begins each line.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/temp_dir.h"
#include "trace/trace.h"
#include "util/app_files.h"

namespace {

using Trace::Hex_value;
using Trace::Padded_text;

// Writes through a file stream and returns the bytes it left in its file.
template <typename Write>
std::string bytes_written(Write write) {
  Test_support::Temp_dir dir;
  auto path = dir / "x.log";
  {
    // The inner block destroys the stream before the file is read, so the result does not depend
    // on what the stream still buffers.
    Trace::Trace_stream_impl stream(Test_support::u16(path));
    // The cast makes the generic lambdas insert through the base class, as code holding a
    // Trace_stream reference does.
    write(static_cast<Trace::Trace_stream&>(stream));
  }
  return Test_support::read_file(path);
}

TEST(FileStream, WritesEachInsertionInItsFormat) {
  struct Case {
    const char* what;
    std::function<void(Trace::Trace_stream&)> write;
    std::string expected;
  };
  // The width of Hex_value counts bytes: 255 with width 2 gives four digits, 00ff. Neither width
  // cuts a longer value. In wide text U+00E4 and U+00FF become one byte each, while U+0100 and
  // U+20AC each become a space. Narrow text is not decoded as UTF-8, so the two bytes of one
  // character give two spaces. A null pointer adds nothing and the chain goes on.
  const Case cases[] = {
      {"hex", [](auto& s) { s << Hex_value{255, 2}; }, "0x00ff"},
      {"hex longer than width", [](auto& s) { s << Hex_value{0x12345, 1}; }, "0x12345"},
      {"hex zero", [](auto& s) { s << Hex_value{0, 0}; }, "0x0"},
      {"padded", [](auto& s) { s << Padded_text{u"ab", 5}; }, "ab   "},
      {"padded longer", [](auto& s) { s << Padded_text{u"abcdef", 3}; }, "abcdef"},
      {"unsigned 64", [](auto& s) { s << 18446744073709551615ULL; }, "18446744073709551615"},
      {"signed 64", [](auto& s) { s << -9223372036854775807LL; }, "-9223372036854775807"},
      {"signed 32", [](auto& s) { s << -42; }, "-42"},
      {"unsigned 32", [](auto& s) { s << 4294967295u; }, "4294967295"},
      {"long", [](auto& s) { s << -7L; }, "-7"},
      {"unsigned long", [](auto& s) { s << 7UL; }, "7"},
      {"latin-1 wide", [](auto& s) { s << std::u16string_view(u"\u00e4\u00ff\u0100\u20ac."); }, "\xe4\xff  ."},
      {"narrow high bytes", [](auto& s) { s << std::string_view("a\xc3\xa4z"); }, "a  z"},
      {"null wide", [](auto& s) { s << static_cast<const char16_t*>(nullptr) << u"x"; }, "x"},
      {"null narrow", [](auto& s) { s << static_cast<const char*>(nullptr) << "y"; }, "y"},
      {"line end", [](auto& s) { s << "a\nb\n"; }, "a\r\nb\r\n"},
      {"nul inside a view", [](auto& s) { s << std::u16string_view(u"a\0b", 3); }, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes_written(c.write), c.expected) << c.what;
}

TEST(FileStream, PointerIsUpperCaseHexOfAddressWidth) {
  std::string text = bytes_written([](auto& s) { s << reinterpret_cast<const void*>(std::uintptr_t{0xabc}); });
  // The value takes three digits, so a 64-bit build expects 16 - 3 = 13 leading zeros and a 32-bit
  // build 8 - 3 = 5. Unlike Hex_value, the letters are upper case.
  std::string expected = "0x" + std::string(sizeof(void*) * 2 - 3, '0') + "ABC";
  EXPECT_EQ(text, expected);
}

TEST(FileStream, BeginsLinesWithAMillisecondTimeStampAndTab) {
  std::uint64_t before = Trace::now_ms();
  std::string text = bytes_written([](auto& s) {
    s.begin_line();
    s << "x\n";
  });
  std::smatch match;
  // The match must cover the whole file and has to be fatal: without it match[1] is empty and
  // std::stoull throws. The match also points into text, which must outlive it.
  ASSERT_TRUE(std::regex_match(text, match, std::regex("(\\d{13})\tx\r\n"))) << text;
  std::uint64_t stamp = std::stoull(match[1]);
  // Both bounds are inclusive because all three readings can fall within the same millisecond.
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, Trace::now_ms());
}

// The level is a lower bound: at 4 a message of 3 is refused, at 2 it is accepted.
TEST(FileStream, LevelAndAcceptance) {
  Test_support::Temp_dir dir;
  Trace::Trace_stream_impl stream(Test_support::u16(dir / "x.log"));
  EXPECT_EQ(stream.level(), 4);
  EXPECT_FALSE(stream.accepts(0));
  EXPECT_FALSE(stream.accepts(3));
  EXPECT_TRUE(stream.accepts(4));
  stream.set_level(2);
  EXPECT_EQ(stream.level(), 2);
  EXPECT_TRUE(stream.accepts(3));
}

TEST(FileStream, AnUnopenableFileDiscardsEverything) {
  Test_support::Temp_dir dir;
  // The parent folder does not exist and the stream must not create it; later insertions and the
  // flush still have to return normally.
  Trace::Trace_stream_impl stream(Test_support::u16(dir / "missing-folder" / "x.log"));
  stream.begin_line();
  stream << "text" << 12 << Hex_value{1, 1};
  stream.flush();
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

TEST(NullStream, DiscardsAndHasLevelZero) {
  Trace::Null_stream stream;
  stream << "anything" << 1;
  EXPECT_EQ(stream.level(), 0);
  // Level 0 means off here, not a bound that 4 would pass.
  EXPECT_FALSE(stream.accepts(4));
}

TEST(ActiveStream, FollowsTheSwitchFileBesideTheProgram) {
  // Whoever ran a program from this folder may have switched the log on; the test holds either way.
  std::error_code error;
  // The overload with an error code returns false on failure instead of throwing, so an unreadable
  // path counts as switched off.
  bool switched_on =
      std::filesystem::exists(std::filesystem::path(Util::application_file(Util::App_files::trace_token)), error);
  EXPECT_EQ(Trace::log_level(), switched_on ? 4 : 0);
}

}  // namespace

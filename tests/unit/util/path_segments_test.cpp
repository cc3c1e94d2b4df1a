// Whole-segment matching of command words and the rule for safe segment paths.
#include "util/path_segments.h"

#include <gtest/gtest.h>

#include <string>

namespace Util {

namespace {

// On a match consume_segment cuts the name and one following slash from the front of the view, and
// only one: "debug//x/" leaves "/x/". The name must end at a slash or at the end of the view, so
// "debugger/x" does not match, and upper and lower case differ.
TEST(ConsumeSegment, MatchesWholeSegmentsOnly) {
  struct Case {
    std::u16string view;
    std::u16string name;
    bool matches;
    std::u16string rest;
  };
  const Case cases[] = {
      {u"debug/trace/activate", u"debug", true, u"trace/activate"},
      {u"debug", u"debug", true, u""},
      {u"debug/", u"debug", true, u""},
      {u"debug//x/", u"debug", true, u"/x/"},
      {u"debugger/x", u"debug", false, u"debugger/x"},
      {u"we_import/abc", u"we", false, u"we_import/abc"},
      {u"DEBUG/x", u"debug", false, u"DEBUG/x"},
      {u"deb", u"debug", false, u"deb"},
      {u"", u"debug", false, u""},
  };
  for (const auto& c : cases) {
    // The view is passed by reference and shortened in place, so each case works on its own
    // variable; after a mismatch it must still hold the whole text.
    std::u16string_view view = c.view;
    EXPECT_EQ(consume_segment(view, c.name), c.matches) << std::string(c.view.begin(), c.view.end());
    EXPECT_EQ(view, c.rest);
  }
}

// The two modes differ only for paths with an empty segment: "a//b" splits into "a", "" and "b".
// The segments "." and ".." are refused in both modes, while "..." passes as an ordinary name.
TEST(SafeSegmentPath, RefusesWhatCouldLeaveThePlaceAndEmptySegmentsOnRequest) {
  struct Case {
    std::u16string_view path;
    bool safe_without_empty;
    bool safe_with_empty;
  };
  const Case cases[] = {
      {u"de/en-GB_v1.2~x", true, true},
      {u"", false, true},
      {u"a/", false, true},
      {u"/a", false, true},
      {u"a//b", false, true},
      {u".", false, false},
      {u"a/../b", false, false},
      {u"a/./b", false, false},
      {u"...", true, true},
      {u"a b", false, false},
      {u"a\\b", false, false},
      {u"a%2f", false, false},
      {u"a?b", false, false},
      {u"\u00e9", false, false},
  };
  for (const auto& c : cases) {
    std::string shown(c.path.begin(), c.path.end());
    EXPECT_EQ(is_safe_segment_path(c.path, Empty_segments::refused), c.safe_without_empty) << shown;
    EXPECT_EQ(is_safe_segment_path(c.path, Empty_segments::allowed), c.safe_with_empty) << shown;
  }
}

}  // namespace

}  // namespace Util

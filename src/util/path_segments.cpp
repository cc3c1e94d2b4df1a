// Path-segment matching and the rule for safe segment paths.
#include "util/path_segments.h"

namespace Util {

namespace {

bool is_segment_character(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') ||
         unit == u'-' || unit == u'_' || unit == u'.' || unit == u'~';
}

bool is_safe_segment(std::u16string_view segment, Empty_segments empty_segments) {
  if (segment.empty()) return empty_segments == Empty_segments::allowed;
  // Both names consist of permitted characters, so the loop below would let them through.
  if (segment == u"." || segment == u"..") return false;
  for (char16_t unit : segment) {
    if (!is_segment_character(unit)) return false;
  }
  return true;
}

}  // namespace

// On a mismatch view is left untouched, so a caller can try one name after another. With the name
// "a", "a/b" leaves "b", "ab" does not match, and both "a" and "a/" leave an empty view.
bool consume_segment(std::u16string_view& view, const char16_t* name, size_t length) {
  if (view.size() < length) return false;
  if (view.compare(0, length, std::u16string_view(name, length)) != 0) return false;
  if (view.size() == length) {
    view.remove_prefix(length);
    return true;
  }
  if (view[length] != u'/') return false;
  view.remove_prefix(length + 1);
  return true;
}

// Checks the segments from left to right and stops at the first refused one. An empty path counts
// as one empty segment, and "a/" ends with one, so empty_segments decides both.
bool is_safe_segment_path(std::u16string_view path, Empty_segments empty_segments) {
  while (true) {
    size_t slash = path.find(u'/');
    // Without a further slash the count is npos, and substr takes the whole rest as the last
    // segment.
    if (!is_safe_segment(path.substr(0, slash), empty_segments)) return false;
    if (slash == std::u16string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace Util

// Path segments of command payloads: matching a command word as a whole segment, and the rule for
// payloads that become part of a server address or of a file path (package names, update folders).
#pragma once

#include <cstddef>
#include <string_view>

namespace Util {

// Matches name at the front of view, exactly, followed by "/" or the end; on success the view
// is advanced past the name and that "/".
bool consume_segment(std::u16string_view& view, const char16_t* name, size_t length);
inline bool consume_segment(std::u16string_view& view, std::u16string_view name) {
  return consume_segment(view, name.data(), name.size());
}

enum class Empty_segments { refused, allowed };

// Segments of ASCII letters, digits, "-", "_", "." and "~" joined by "/", none of them "." or "..":
// nothing in such a path can leave the place it is appended to. Whether a segment may be empty
// (a doubled or trailing "/") is the caller's rule.
bool is_safe_segment_path(std::u16string_view path, Empty_segments empty_segments);

}  // namespace Util

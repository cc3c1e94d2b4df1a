// UTF-8 coding and command-line splitting for the host stand-in.
#include "platform/posix/utf.h"

#include <cstdint>

namespace Platform::Posix {

namespace {

// Converts text between UTF-8 and UTF-16 and cuts a UTF-16 command line into UTF-8 arguments.
// Decoding checks each byte sequence before a code point is appended, and encoding joins surrogate
// pairs before writing bytes. Malformed input never stops either direction: this character takes
// its place and the scan goes on. The splitter works on UTF-16 units throughout and encodes the
// finished parts at the end.
constexpr char16_t replacement = 0xFFFD;

void append_code_point(std::u16string& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
    // give 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Surrogate values are not checked here; encode_utf8 replaces unpaired ones before calling.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Valid range of the second byte for a given lead byte (Unicode table 3-7).
bool second_byte_fits(unsigned char lead, unsigned char next) {
  // After E0 or F0 a lower second byte would be an overlong form; after ED a higher one would
  // encode a surrogate, and after F4 a value above U+10FFFF.
  if (lead == 0xE0) return next >= 0xA0 && next <= 0xBF;
  if (lead == 0xED) return next >= 0x80 && next <= 0x9F;
  if (lead == 0xF0) return next >= 0x90 && next <= 0xBF;
  if (lead == 0xF4) return next >= 0x80 && next <= 0x8F;
  return next >= 0x80 && next <= 0xBF;
}

}  // namespace

std::u16string decode_utf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each is replaced
    // on its own.
    if (length == 0) {
      out.push_back(replacement);
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: for E2 82 AC the mask is 0x0F, leaving 2, and the
    // two continuation bytes bring it to 0x20AC.
    std::uint32_t cp = lead & (0xFF >> (length + 1));
    size_t consumed = 1;
    bool complete = true;
    for (int k = 1; k < length; ++k) {
      if (i + consumed >= bytes.size()) {
        complete = false;
        break;
      }
      unsigned char next = static_cast<unsigned char>(bytes[i + consumed]);
      bool fits = k == 1 ? second_byte_fits(lead, next) : (next >= 0x80 && next <= 0xBF);
      if (!fits) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
      ++consumed;
    }
    if (complete) {
      append_code_point(out, cp);
    } else {
      out.push_back(replacement);
    }
    // A byte that did not fit is not counted, so it is read again as a lead: E2 82 41 gives one
    // U+FFFD and then "A". The lead itself always counts, so the loop advances.
    i += consumed;
  }
  return out;
}

std::string encode_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    std::uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, replacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::vector<std::string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> parts;
  size_t i = 0;
  // The program name: up to the closing quote when quoted, else up to white space; no escapes.
  std::u16string first;
  if (i < line.size() && line[i] == u'"') {
    ++i;
    while (i < line.size() && line[i] != u'"') first.push_back(line[i++]);
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != u' ' && line[i] != u'\t') first.push_back(line[i++]);
  }
  // Pushed even when empty, so an empty line still yields one part.
  parts.push_back(first);
  for (;;) {
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= line.size()) break;
    std::u16string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
      if (line[i] == u'\\') {
        size_t backslashes = 0;
        while (i < line.size() && line[i] == u'\\') ++backslashes, ++i;
        // Backslashes are special only before a quote. Two and a quote give one backslash, and the
        // quote is left for the next pass as a delimiter; three and a quote give one backslash and
        // a literal quote.
        if (i < line.size() && line[i] == u'"') {
          argument.append(backslashes / 2, u'\\');
          if (backslashes % 2 == 1) {
            argument.push_back(u'"');
            ++i;
          }
        } else {
          argument.append(backslashes, u'\\');
        }
      } else if (line[i] == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument.push_back(u'"');
          i += 2;
        } else {
          // Quotes may open or close inside an argument: a"b c"d becomes the single argument ab
          // cd.
          quoted = !quoted;
          ++i;
        }
      } else {
        argument.push_back(line[i++]);
      }
    }
    parts.push_back(argument);
  }
  std::vector<std::string> result;
  for (auto& part : parts) result.push_back(encode_utf8(part));
  return result;
}

}  // namespace Platform::Posix

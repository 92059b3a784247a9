/*
 * Decodes, encodes, checks, repairs, compares and trims UTF-8 text held in string views.
 * DecodeRune is the core: validation, repair, counting, folding and trimming step through the text
 * by the size it returns, and DecodeLastRune finds a lead byte from the back and lets DecodeRune
 * judge it. A malformed byte takes one step as U+FFFD, so a scan inside the text moves forward on
 * every input. No state is kept between calls.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>

namespace morvix {
namespace {

bool InRange(unsigned char b, unsigned char lo, unsigned char hi) {
  return b >= lo && b <= hi;
}

}  // namespace

DecodedRune DecodeRune(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {kReplacementChar, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const size_t n = s.size() - pos;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  constexpr DecodedRune kBad{kReplacementChar, 1};
  // 80-BF are continuation bytes, C0 and C1 could only start overlong forms of ASCII, and F5
  // upwards would pass U+10FFFF.
  if (b0 < 0xC2 || b0 > 0xF4) return kBad;
  if (b0 < 0xE0) {
    if (n < 2 || !InRange(p[1], 0x80, 0xBF)) return kBad;
    // For example C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2};
  }
  // The allowed range of the second byte excludes overlong forms (E0, F0),
  // surrogates (ED) and values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  // The length is tested before each byte is read, so a sequence cut off by the end of the text is
  // bad, not an overread. Only the lead byte is consumed then; the bytes after it are decoded
  // afresh.
  if (n < 2 || !InRange(p[1], lo, hi)) return kBad;
  if (n < 3 || !InRange(p[2], 0x80, 0xBF)) return kBad;
  if (b0 < 0xF0) {
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) |
                                  (p[2] & 0x3F)),
            3};
  }
  if (n < 4 || !InRange(p[3], 0x80, 0xBF)) return kBad;
  return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) |
                                ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)),
          4};
}

DecodedRune DecodeLastRune(std::string_view s, size_t end) {
  if (end == 0 || end > s.size()) return {kReplacementChar, 0};
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {last, 1};
  // Walk back over at most three continuation bytes to the lead byte.
  size_t start = end - 1;
  const size_t limit = end >= 4 ? end - 4 : 0;
  while (start > limit &&
         (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  // Cutting the text at `end` keeps a sequence from borrowing bytes that lie beyond it.
  const DecodedRune r = DecodeRune(s.substr(0, end), start);
  // The sequence found must finish exactly at `end`. In "A" followed by a stray 80, the walk stops
  // at "A", which decodes to size 1 and not 2, so the stray byte is reported alone.
  if (start + r.size != end) return {kReplacementChar, 1};
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  // Replaced before the length is chosen, so U+FFFD takes the three-byte branch.
  if ((r >= 0xD800 && r <= 0xDFFF) || r > kMaxCodePoint) r = kReplacementChar;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII 32 bytes at a time, then 8.
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    uint64_t words[4];
    if (s.size() - i >= sizeof words) {
      // memcpy makes the read valid at any alignment. A block with a high bit set falls through to
      // the narrower steps below.
      std::memcpy(words, s.data() + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) == 0) {
        i += sizeof words;
        continue;
      }
    }
    if (s.size() - i >= sizeof words[0]) {
      std::memcpy(words, s.data() + i, sizeof words[0]);
      if ((words[0] & kHighBits) == 0) {
        i += sizeof words[0];
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedRune r = DecodeRune(s, i);
    // The size tells a bad byte from a genuine U+FFFD in the text, which is three bytes long and
    // valid.
    if (r.rune == kReplacementChar && r.size == 1) return false;
    i += r.size;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  // Only a starting size: each bad byte grows to three bytes in the output.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const DecodedRune r = DecodeRune(s, i);
    if (r.rune == kReplacementChar && r.size == 1) {
      AppendRune(out, kReplacementChar);
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) i += DecodeRune(s, i).size;
  return count;
}

bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Each text has its own position, since equal code points under folding may differ in length: the
// Kelvin sign U+212A takes three bytes and matches the one-byte "k". Bad bytes compare as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const DecodedRune ra = DecodeRune(a, i);
    const DecodedRune rb = DecodeRune(b, j);
    i += ra.size;
    j += rb.size;
    if (ra.rune == rb.rune) continue;
    if (ra.rune < 0x80 && rb.rune < 0x80) {
      const char32_t la =
          ra.rune >= 'A' && ra.rune <= 'Z' ? ra.rune + 32 : ra.rune;
      const char32_t lb =
          rb.rune >= 'A' && rb.rune <= 'Z' ? rb.rune + 32 : rb.rune;
      if (la != lb) return false;
      continue;
    }
    if (u_foldCase(static_cast<UChar32>(ra.rune), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(static_cast<UChar32>(rb.rune), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  // Text left over on either side means one is only a prefix of the other.
  return i == a.size() && j == b.size();
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    const DecodedRune r = DecodeRune(s, start);
    if (!IsUnicodeSpace(r.rune)) break;
    start += r.size;
  }
  size_t end = s.size();
  // Stopping at `start` leaves an empty view when the text is all white space. A bad byte is not
  // white space, so it ends the trimming on either side.
  while (end > start) {
    const DecodedRune r = DecodeLastRune(s, end);
    if (!IsUnicodeSpace(r.rune)) break;
    end -= r.size;
  }
  return s.substr(start, end - start);
}

}  // namespace morvix

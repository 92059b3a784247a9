// UTF-8 helpers: decoding with the replacement character for bad bytes,
// validation, repair, code point counts and Unicode white-space trimming.
#ifndef MORVIX_COMMON_UTF8_H_
#define MORVIX_COMMON_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace morvix {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

// One decoded code point and the number of bytes it took.
struct DecodedRune {
  char32_t rune;
  int size;
};

// Decodes the code point that starts at `pos`. A byte that does not start a
// well-formed sequence (overlong forms, surrogates and values above U+10FFFF
// included) decodes as {U+FFFD, 1}. At or past the end: {U+FFFD, 0}.
DecodedRune DecodeRune(std::string_view s, size_t pos = 0);

// Decodes the code point that ends just before `end` ({U+FFFD, 1} for a bad
// byte, {U+FFFD, 0} when `end` is 0).
DecodedRune DecodeLastRune(std::string_view s, size_t end);

// Appends the UTF-8 form of `r`; surrogates and values above U+10FFFF are
// written as U+FFFD.
void AppendRune(std::string& out, char32_t r);

bool IsValidUtf8(std::string_view s);

// A copy of `s` with every byte that is not part of a well-formed sequence
// replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view s);

// The number of code points; each bad byte counts as one.
size_t RuneCount(std::string_view s);

// The Unicode White_Space set: U+0009-000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsUnicodeSpace(char32_t r);

// True when `a` and `b` are equal under Unicode simple case folding, code
// point by code point.
bool EqualFold(std::string_view a, std::string_view b);

// `s` without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

}  // namespace morvix

#endif  // MORVIX_COMMON_UTF8_H_

/*
 * Encodes bytes as padded Base64 and decodes such text strictly. Both directions work on 24-bit
 * groups, three bytes against four characters, with a shorter last group handled after the main
 * loop. Decoding stops at the first fault and reports its byte position in the input, skipped line
 * breaks included.
 */
#include "common/base64.h"

#include <array>

namespace morvix {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its 6-bit value, or -1 outside the alphabet. The index is cast to
// unsigned char because a plain char may be negative.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

std::string Encode(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v =
        (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 0x3F]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    out.push_back(kAlphabet[(v >> 6) & 0x3F]);
    out.push_back(kAlphabet[v & 0x3F]);
  }
  const size_t rest = n - i;
  if (rest == 0) return out;
  // One or two bytes are left, padded with zero bits: the single byte "M" (0x4D) gives 19 and 16,
  // hence "TQ==".
  uint32_t v = uint32_t{p[i]} << 16;
  if (rest == 2) v |= uint32_t{p[i + 1]} << 8;
  out.push_back(kAlphabet[(v >> 18) & 0x3F]);
  out.push_back(kAlphabet[(v >> 12) & 0x3F]);
  out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
  out.push_back('=');
  return out;
}

Error IllegalAt(size_t pos) {
  return Errorf("illegal base64 data at input byte {}", pos);
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
  return Encode(bytes.data(), bytes.size());
}

std::string Base64Encode(std::string_view bytes) {
  return Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

Result<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t quad[4];
  int have = 0;
  int padding = 0;
  size_t first_pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding may only fill the last one or two places of a group.
      if (have < 2 || have + padding >= 4) return Fail(IllegalAt(i));
      // Kept so that incomplete padding is reported at its first '=': "QQ=" fails at byte 2.
      if (padding == 0) first_pad = i;
      ++padding;
      continue;
    }
    // Once padding has begun, only more padding or line breaks may follow.
    if (padding > 0) return Fail(IllegalAt(i));
    const int8_t d = kDecode[static_cast<unsigned char>(c)];
    if (d < 0) return Fail(IllegalAt(i));
    quad[have++] = static_cast<uint32_t>(d);
    if (have == 4) {
      const uint32_t v =
          (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6) | quad[3];
      out.push_back(static_cast<uint8_t>(v >> 16));
      out.push_back(static_cast<uint8_t>(v >> 8));
      out.push_back(static_cast<uint8_t>(v));
      have = 0;
    }
  }
  if (have == 0) return out;
  if (have + padding != 4) {
    return Fail(IllegalAt(padding > 0 ? first_pad : text.size()));
  }
  // Two characters carry one byte and three carry two. The spare low bits are ignored, so "QR=="
  // decodes to "A" just as "QQ==" does.
  uint32_t v = (quad[0] << 18) | (quad[1] << 12);
  if (have == 3) v |= quad[2] << 6;
  out.push_back(static_cast<uint8_t>(v >> 16));
  if (have == 3) out.push_back(static_cast<uint8_t>(v >> 8));
  return out;
}

}  // namespace morvix

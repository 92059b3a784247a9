// A small MessagePack encoder for tests that build files of the older
// document layout by hand: each function returns the bytes of one value, in
// exactly the encoding its name says. Header only, so that host-side tests
// can use it without linking the library's internals.
#ifndef MORVIX_TESTS_TESTING_MSGPACK_ENCODER_H_
#define MORVIX_TESTS_TESTING_MSGPACK_ENCODER_H_

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvix::testkit::mp {

using Bytes = std::vector<uint8_t>;

// `code` followed by the `size` low bytes of `v`, big-endian.
inline Bytes Head(uint8_t code, uint64_t v, int size) {
  Bytes out{code};
  for (int i = size - 1; i >= 0; --i) {
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return out;
}

inline Bytes Nil() { return {0xc0}; }
inline Bytes Bool(bool v) { return {static_cast<uint8_t>(v ? 0xc3 : 0xc2)}; }
// Positive (0..127) or negative (-32..-1) fixint.
inline Bytes FixInt(int v) { return {static_cast<uint8_t>(v)}; }
inline Bytes Int8(int8_t v) { return Head(0xd0, static_cast<uint8_t>(v), 1); }
inline Bytes Int16(int16_t v) {
  return Head(0xd1, static_cast<uint16_t>(v), 2);
}
inline Bytes Int32(int32_t v) {
  return Head(0xd2, static_cast<uint32_t>(v), 4);
}
inline Bytes Int64(int64_t v) {
  return Head(0xd3, static_cast<uint64_t>(v), 8);
}
inline Bytes Uint8(uint8_t v) { return Head(0xcc, v, 1); }
inline Bytes Uint16(uint16_t v) { return Head(0xcd, v, 2); }
inline Bytes Uint32(uint32_t v) { return Head(0xce, v, 4); }
inline Bytes Uint64(uint64_t v) { return Head(0xcf, v, 8); }
inline Bytes Float32(float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return Head(0xca, bits, 4);
}
inline Bytes Float64(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return Head(0xcb, bits, 8);
}

inline Bytes Append(Bytes head, std::string_view body) {
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

// fixstr, str 8, str 16 or str 32, the shortest that fits.
inline Bytes Str(std::string_view s) {
  const uint64_t n = s.size();
  if (n < 32) return Append({static_cast<uint8_t>(0xa0 | n)}, s);
  if (n < 256) return Append(Head(0xd9, n, 1), s);
  if (n < 65536) return Append(Head(0xda, n, 2), s);
  return Append(Head(0xdb, n, 4), s);
}
inline Bytes Bin(std::string_view s) {
  const uint64_t n = s.size();
  if (n < 256) return Append(Head(0xc4, n, 1), s);
  if (n < 65536) return Append(Head(0xc5, n, 2), s);
  return Append(Head(0xc6, n, 4), s);
}

inline Bytes Concat(Bytes head, const std::vector<Bytes>& items) {
  for (const Bytes& item : items)
    head.insert(head.end(), item.begin(), item.end());
  return head;
}

// fixarray, array 16 or array 32 of encoded items.
inline Bytes Array(const std::vector<Bytes>& items) {
  const uint64_t n = items.size();
  if (n < 16) return Concat({static_cast<uint8_t>(0x90 | n)}, items);
  if (n < 65536) return Concat(Head(0xdc, n, 2), items);
  return Concat(Head(0xdd, n, 4), items);
}

// fixmap, map 16 or map 32, entries in the order given, keys as str.
inline Bytes Map(
    const std::vector<std::pair<std::string_view, Bytes>>& entries) {
  const uint64_t n = entries.size();
  Bytes out = n < 16      ? Bytes{static_cast<uint8_t>(0x80 | n)}
              : n < 65536 ? Head(0xde, n, 2)
                          : Head(0xdf, n, 4);
  for (const auto& [key, value] : entries) {
    out = Concat(std::move(out), {Str(key), value});
  }
  return out;
}

inline Bytes Doubles(std::initializer_list<double> values) {
  std::vector<Bytes> items;
  for (double v : values) items.push_back(Float64(v));
  return Array(items);
}

// The bytes as an SQL blob literal: X'…'.
inline std::string SqlBlob(const Bytes& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  out.push_back('\'');
  return out;
}

}  // namespace morvix::testkit::mp

#endif  // MORVIX_TESTS_TESTING_MSGPACK_ENCODER_H_

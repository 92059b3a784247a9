/*
 * Turns values into JSON text by two routes that share one set of append helpers: the free
 * functions write a single value into a string, and the writer builds a text call by call. In the
 * writer, each key and value first passes BeforeValue, which places the comma and line break, and
 * then a helper adds the bytes. The size of `stack_` gives the indentation, while `after_key_`
 * ties a value to the key before it. Helpers return failures as a Status; the writer keeps the
 * first one until Finish, so that calls can be chained.
 */
#include "common/json_writer.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/huge_pages.h"
#include "common/number_format.h"
#include "common/utf8.h"

namespace morvix {
namespace {

using nlohmann::json;

constexpr char kHex[] = "0123456789abcdef";

template <typename Text>
void NewLine(Text& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

template <typename Text, typename T>
void AppendInteger(Text& out, T v) {
  // The widest 64-bit values take 20 characters, sign included, so to_chars can't run out of room
  // here.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}

Error Unsupported(double v) {
  const char* name = std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf");
  return Errorf("json: unsupported value: {}", name);
}

template <typename Text, typename T>
void AppendShortest(Text& out, T v, bool exponent) {
  // One exponent digit is the minimum asked for, which gives "1e-7" and not "1e-07".
  out.append(exponent ? FormatShortestExponent(v, 1) : FormatShortestFixed(v));
}

// Re-spaces a checked JSON text: whitespace between tokens is dropped (or
// replaced by the indentation), strings are copied with "<", ">", "&",
// U+2028 and U+2029 escaped.
template <typename Text>
void AppendRespaced(Text& out, std::string_view raw, bool indent, int depth) {
  size_t i = 0;
  const size_t n = raw.size();
  // Looks past white space without writing, so that "{ }" is recognized as empty and comes out as
  // "{}" with no line break inside.
  auto next_token = [&](size_t from) {
    while (from < n && (raw[from] == ' ' || raw[from] == '\t' ||
                        raw[from] == '\n' || raw[from] == '\r')) {
      ++from;
    }
    return from;
  };
  while (i < n) {
    const char c = raw[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        ++i;
        break;
      case '{':
      case '[': {
        const size_t after = next_token(i + 1);
        const char close = c == '{' ? '}' : ']';
        out.push_back(c);
        if (after < n && raw[after] == close) {
          out.push_back(close);
          i = after + 1;
          break;
        }
        ++depth;
        if (indent) NewLine(out, depth);
        ++i;
        break;
      }
      case '}':
      case ']':
        --depth;
        if (indent) NewLine(out, depth);
        out.push_back(c);
        ++i;
        break;
      case ',':
        out.push_back(',');
        if (indent) NewLine(out, depth);
        ++i;
        break;
      case ':':
        out.append(indent ? ": " : ":");
        ++i;
        break;
      case '"': {
        out.push_back('"');
        ++i;
        while (i < n && raw[i] != '"') {
          const char d = raw[i];
          if (d == '\\') {
            out.append(raw.substr(i, 2));
            i += 2;
          } else if (d == '<' || d == '>' || d == '&') {
            out.append("\\u00");
            out.push_back(kHex[static_cast<unsigned char>(d) >> 4]);
            out.push_back(kHex[static_cast<unsigned char>(d) & 0xF]);
            ++i;
          } else if (raw.substr(i, 3) == "\xE2\x80\xA8") {
            out.append("\\u2028");
            i += 3;
          } else if (raw.substr(i, 3) == "\xE2\x80\xA9") {
            out.append("\\u2029");
            i += 3;
          } else {
            out.push_back(d);
            ++i;
          }
        }
        out.push_back('"');
        ++i;
        break;
      }
      default:
        // Numbers, true, false and null are copied byte by byte; the text was checked beforehand,
        // so nothing is validated here.
        out.push_back(c);
        ++i;
    }
  }
}

template <typename Text>
void AppendString(Text& out, std::string_view s) {
  out.push_back('"');
  size_t start = 0;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b >= 0x20 && b != '"' && b != '\\' && b != '<' && b != '>' &&
          b != '&') {
        ++i;
        continue;
      }
      out.append(s.substr(start, i - start));
      switch (b) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        default:
          out.append("\\u00");
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
      }
      start = ++i;
      continue;
    }
    const DecodedRune r = DecodeRune(s, i);
    if (r.size == 1) {  // an invalid byte
      out.append(s.substr(start, i - start));
      out.append("\\ufffd");
      start = ++i;
      continue;
    }
    if (r.rune == 0x2028 || r.rune == 0x2029) {
      out.append(s.substr(start, i - start));
      out.append(r.rune == 0x2028 ? "\\u2028" : "\\u2029");
      i += r.size;
      start = i;
      continue;
    }
    i += r.size;
  }
  out.append(s.substr(start));
  out.push_back('"');
}

template <typename Text>
Status AppendDouble(Text& out, double v) {
  if (!std::isfinite(v)) return Fail(Unsupported(v));
  const double a = std::fabs(v);
  // Zero is excluded because it is below 1e-6 yet must be written as "0". At the edges, 1e-6 and
  // 1e20 stay fixed, while 1e21 becomes "1e+21".
  AppendShortest(out, v, a != 0 && (a < 1e-6 || a >= 1e21));
  return {};
}

// Kept apart from the double version because widening would change the shortest digits: 0.1f is
// written as "0.1", but as a double it would need "0.10000000149011612".
template <typename Text>
Status AppendFloat(Text& out, float v) {
  if (!std::isfinite(v)) return Fail(Unsupported(v));
  const float a = std::fabs(v);
  AppendShortest(out, v, a != 0 && (a < 1e-6f || a >= 1e21f));
  return {};
}

// Walks the tree with its own stack instead of recursion, so deep nesting uses heap and not call
// stack. After a failure, the text appended so far stays in `out`.
template <typename Text>
Status AppendValue(Text& out, const json& root, bool indent, int depth) {
  // An open container and its next unwritten member. Both point into the caller's tree, which must
  // not change during the walk.
  struct Frame {
    const json* container;
    json::const_iterator it;
  };
  std::vector<Frame> stack;

  // Writes a scalar whole, or the opening of a non-empty container.
  auto start_value = [&](const json& v) -> Status {
    switch (v.type()) {
      case json::value_t::object:
      case json::value_t::array: {
        const bool object = v.is_object();
        if (v.empty()) {
          out.append(object ? "{}" : "[]");
        } else {
          out.push_back(object ? '{' : '[');
          stack.push_back({&v, v.cbegin()});
        }
        return {};
      }
      case json::value_t::string:
        AppendString(out, v.get_ref<const std::string&>());
        return {};
      case json::value_t::boolean:
        out.append(v.get<bool>() ? "true" : "false");
        return {};
      case json::value_t::number_integer:
        AppendInteger(out, v.get<int64_t>());
        return {};
      case json::value_t::number_unsigned:
        // Unsigned values have their own case because those above the int64_t maximum would not
        // survive the signed one.
        AppendInteger(out, v.get<uint64_t>());
        return {};
      case json::value_t::number_float:
        return AppendDouble(out, v.get<double>());
      case json::value_t::binary: {
        const auto& bytes = v.get_binary();
        out.push_back('"');
        out.append(
            Base64Encode(std::span<const uint8_t>(bytes.data(), bytes.size())));
        out.push_back('"');
        return {};
      }
      case json::value_t::null:
        out.append("null");
        return {};
      case json::value_t::discarded:
        break;
    }
    return Fail("json: unsupported value: discarded");
  };

  MORVIX_TRY(start_value(root));
  while (!stack.empty()) {
    Frame& top = stack.back();
    // The level of the members of the top container. With `depth` 0 and one open container it is
    // 1, so members are indented by two spaces and the closing bracket, at level - 1, by none.
    const int level = depth + static_cast<int>(stack.size());
    const bool object = top.container->is_object();
    if (top.it == top.container->cend()) {
      stack.pop_back();
      if (indent) NewLine(out, level - 1);
      out.push_back(object ? '}' : ']');
      continue;
    }
    if (top.it != top.container->cbegin()) out.push_back(',');
    if (indent) NewLine(out, level);
    if (object) {
      AppendString(out, top.it.key());
      out.append(indent ? ": " : ":");
    }
    const json& child = *top.it;
    // The iterator must move on before the child starts, since pushing a frame may reallocate the
    // stack. `child` stays valid because it refers to the tree and not to the frame.
    ++top.it;
    MORVIX_TRY(start_value(child));  // may grow the stack: `top` is stale now
  }
  return {};
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  AppendString(out, s);
}

Status AppendJsonDouble(std::string& out, double v) {
  return AppendDouble(out, v);
}

Status AppendJsonFloat(std::string& out, float v) {
  return AppendFloat(out, v);
}

Status AppendJson(std::string& out, const json& value, bool indent,
                  int depth) {
  return AppendValue(out, value, indent, depth);
}

Result<std::string> ToJson(const json& value, bool indent) {
  std::string out;
  MORVIX_TRY(AppendJson(out, value, indent));
  return out;
}

template <typename Text>
void BasicJsonWriter<Text>::BeforeValue() {
  // Key has already placed the comma and line break for this member, so its value adds neither.
  // This also keeps `count` at one per key/value pair.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (level.count++ > 0) out_.push_back(',');
  if (indent_) NewLine(out_, static_cast<int>(stack_.size()));
}

template <typename Text>
void BasicJsonWriter<Text>::Open(char bracket, bool object) {
  // Must run before the push: the new container is counted, separated and indented as a member of
  // its parent.
  BeforeValue();
  out_.push_back(bracket);
  stack_.push_back({object, 0});
}

template <typename Text>
void BasicJsonWriter<Text>::Close(char bracket) {
  if (stack_.empty()) return;
  const bool had_members = stack_.back().count > 0;
  stack_.pop_back();
  // The level is popped first, so the bracket lines up with the parent's members. A container
  // without members gets no line break and stays "{}" or "[]".
  if (indent_ && had_members) NewLine(out_, static_cast<int>(stack_.size()));
  out_.push_back(bracket);
}

template <typename Text>
void BasicJsonWriter<Text>::Record(Status status) {
  // Later failures don't replace the first one, which is what Finish reports.
  if (!status.has_value() && !error_.has_value()) error_ = status.error();
}

template <typename Text>
void BasicJsonWriter<Text>::Reserve(size_t bytes) {
  const char* before = out_.data();
  out_.reserve(bytes);
  // A new block: the room beyond the text written so far is untouched.
  if (out_.data() != before) {
    PreferHugePages(out_.data() + out_.size(), out_.capacity() - out_.size());
  }
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::BeginObject() {
  Open('{', true);
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::EndObject() {
  Close('}');
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::BeginArray() {
  Open('[', false);
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::EndArray() {
  Close(']');
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Key(std::string_view key) {
  BeforeValue();
  AppendString(out_, key);
  out_.append(indent_ ? ": " : ":");
  after_key_ = true;
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::String(std::string_view v) {
  BeforeValue();
  AppendString(out_, v);
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Int(int64_t v) {
  BeforeValue();
  AppendInteger(out_, v);
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Uint(uint64_t v) {
  BeforeValue();
  AppendInteger(out_, v);
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Double(double v) {
  BeforeValue();
  // A refused number leaves no text behind its comma or key, but the recorded error keeps Finish
  // from returning that text.
  Record(AppendDouble(out_, v));
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Float(float v) {
  BeforeValue();
  Record(AppendFloat(out_, v));
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Bool(bool v) {
  BeforeValue();
  out_.append(v ? "true" : "false");
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Null() {
  BeforeValue();
  out_.append("null");
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Bytes(std::span<const uint8_t> v) {
  BeforeValue();
  out_.push_back('"');
  // The Base64 alphabet has no character that needs escaping, so the text can go straight between
  // the quotes.
  out_.append(Base64Encode(v));
  out_.push_back('"');
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Timestamp(const Time& t) {
  BeforeValue();
  out_.push_back('"');
  out_.append(FormatRfc3339(t));
  out_.push_back('"');
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Value(const json& v) {
  BeforeValue();
  // The number of open containers is passed as the starting depth, so that nested lines continue
  // the indentation of the surrounding text.
  Record(AppendValue(out_, v, indent_, static_cast<int>(stack_.size())));
  return *this;
}

template <typename Text>
BasicJsonWriter<Text>& BasicJsonWriter<Text>::Raw(std::string_view json_text) {
  BeforeValue();
  // Checked before copying because AppendRespaced relies on well-formed input, such as closed
  // strings and matched brackets. The null written on failure only fills the place of the value;
  // Finish still fails.
  if (!json::accept(json_text)) {
    Record(Fail("json: invalid raw JSON value"));
    out_.append("null");
    return *this;
  }
  AppendRespaced(out_, json_text, indent_, static_cast<int>(stack_.size()));
  return *this;
}

template <typename Text>
Result<Text> BasicJsonWriter<Text>::Finish() && {
  if (error_.has_value()) return Fail(*error_);
  return std::move(out_);
}

// The member bodies are visible only here, so another text type needs its own instantiation line
// here and an extern declaration in the header.
template class BasicJsonWriter<std::string>;
template class BasicJsonWriter<MallocText>;

}  // namespace morvix

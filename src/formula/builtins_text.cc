// Text built-ins. Texts are compared and cut byte for byte.
#include <unicode/uchar.h>

#include "common/utf8.h"
#include "formula/builtins.h"
#include "formula/functions.h"

namespace morvix::formula::builtins {
namespace {

// Maps one code point to one code point, so case changes that need several characters do not
// happen: "ß" stays "ß" in upper case. The output may still differ from s in byte length, which
// makes the reserved size only a first guess.
template <typename Map>
std::string MapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    DecodedRune r = DecodeRune(s, i);
    AppendRune(out, static_cast<char32_t>(map(static_cast<UChar32>(r.rune))));
    // Moves on by at least one byte, or a decoded size of 0 would loop forever.
    i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
  }
  return out;
}

// Gives one text per argument, in order, so even a single argument yields a text list of one item
// rather than a text.
Result<Value> MapEach(const Args& args, std::string (*fn)(std::string_view)) {
  TextList out;
  out.reserve(args.size());
  for (const Value& v : args) out.push_back(fn(ToText(v)));
  return Value::MakeTextList(std::move(out));
}

// The byte length of each code point of s (a bad byte counts as one).
std::vector<size_t> RuneSizes(std::string_view s) {
  // Replace and Split add these sizes up to walk the text, so the steps must follow its bytes
  // exactly: "aé" gives 1 and 2.
  std::vector<size_t> sizes;
  size_t i = 0;
  while (i < s.size()) {
    DecodedRune r = DecodeRune(s, i);
    size_t n = r.size > 0 ? static_cast<size_t>(r.size) : 1;
    sizes.push_back(n);
    i += n;
  }
  return sizes;
}

Error TextTooLong(std::string_view function) {
  return Error(std::string(function) + " result exceeds " +
               std::to_string(kMaxTextBytes) + " bytes");
}

Status CheckTextSize(std::string_view function, size_t bytes) {
  // A result of exactly kMaxTextBytes passes.
  if (bytes > kMaxTextBytes) return Fail(TextTooLong(function));
  return {};
}

Error ListTooLong(std::string_view function) {
  return Error(std::string(function) + " result exceeds " +
               std::to_string(kMaxListItems) + " items");
}

}  // namespace

std::string ToLowerUnicode(std::string_view s) {
  return MapRunes(s, [](UChar32 c) { return u_tolower(c); });
}

std::string ToUpperUnicode(std::string_view s) {
  return MapRunes(s, [](UChar32 c) { return u_toupper(c); });
}

Result<Value> Concat(const EvaluationContext&, const Args& args) {
  std::string out;
  for (const Value& v : args) {
    const std::string text = ToText(v);
    // Tested before the append, so the output never grows past the limit.
    MORVIX_TRY(CheckTextSize("concat", out.size() + text.size()));
    out += text;
  }
  return Value::Text(std::move(out));
}

Result<Value> Substring(const EvaluationContext&, const Args& args) {
  if (args.size() < 3) {
    return Fail("substring requires 3 arguments: string, start, end");
  }
  std::string text = ToText(args[0]);
  // Offsets count bytes and the end is exclusive: "hello" with 1 and 3 gives "el". Fractions are
  // cut off, so 1.9 counts as 1.
  int64_t start = TruncatedInt(args[1]), end = TruncatedInt(args[2]);
  // Together these tests give 0 <= start <= end <= size, which the casts to size_t below depend
  // on. Indices out of range are an error, not clamped.
  if (start < 0 || start > end || end > static_cast<int64_t>(text.size())) {
    return Fail("invalid substring indices");
  }
  return Value::Text(text.substr(static_cast<size_t>(start),
                                 static_cast<size_t>(end - start)));
}

Result<Value> Lowercase(const EvaluationContext&, const Args& args) {
  return MapEach(args, ToLowerUnicode);
}

Result<Value> Uppercase(const EvaluationContext&, const Args& args) {
  return MapEach(args, ToUpperUnicode);
}

Result<Value> Trim(const EvaluationContext&, const Args& args) {
  // The lambda makes an owned string of the trimmed text; having no captures, it converts to the
  // plain function pointer that MapEach takes.
  return MapEach(args,
                 [](std::string_view s) { return std::string(TrimSpace(s)); });
}

Result<Value> Replace(const EvaluationContext&, const Args& args) {
  if (args.size() < 3) {
    return Fail("replace requires 3 arguments: string, old, new");
  }
  std::string text = ToText(args[0]), old = ToText(args[1]),
              replacement = ToText(args[2]);
  std::string out;
  // An empty search text matches before each code point and at the end: "ab" with "-" becomes
  // "-a-b-".
  if (old.empty()) {
    const std::vector<size_t> runes = RuneSizes(text);
    // The final size is worked out before anything is built. The division comes first so that the
    // multiplication after it cannot overflow, and it needs the test for an empty replacement to
    // avoid dividing by zero.
    if (!replacement.empty() &&
        (runes.size() + 1 > kMaxTextBytes / replacement.size() ||
         (runes.size() + 1) * replacement.size() + text.size() >
             kMaxTextBytes)) {
      return Fail(TextTooLong("replace"));
    }
    size_t pos = 0;
    for (size_t n : runes) {
      out += replacement;
      out.append(text, pos, n);
      pos += n;
    }
    out += replacement;
    return Value::Text(std::move(out));
  }
  size_t pos = 0;
  while (true) {
    // Searches the original text and resumes behind the match, so matches do not overlap and
    // inserted text is not searched again: replacing "aa" by "b" in "aaa" gives "ba".
    size_t hit = text.find(old, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += replacement;
    MORVIX_TRY(CheckTextSize("replace", out.size()));
    pos = hit + old.size();
  }
  out.append(text, pos, std::string::npos);
  return Value::Text(std::move(out));
}

Result<Value> Split(const EvaluationContext&, const Args& args) {
  if (args.size() < 2) {
    return Fail("split requires 2 arguments: string, delimiter");
  }
  std::string text = ToText(args[0]), sep = ToText(args[1]);
  TextList out;
  // An empty separator cuts the text into its code points, so an empty text gives an empty list
  // here, while with a real separator it gives one empty item.
  if (sep.empty()) {
    const std::vector<size_t> runes = RuneSizes(text);
    if (runes.size() > kMaxListItems) {
      return Fail(ListTooLong("split"));
    }
    size_t pos = 0;
    for (size_t n : runes) {
      out.push_back(text.substr(pos, n));
      pos += n;
    }
    return Value::MakeTextList(std::move(out));
  }
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(sep, pos);
    if (hit == std::string::npos) break;
    out.push_back(text.substr(pos, hit - pos));
    // The rest of the text is still to be added after the loop, so a list already at the limit
    // here would end one item over it.
    if (out.size() >= kMaxListItems) {
      return Fail(ListTooLong("split"));
    }
    pos = hit + sep.size();
  }
  // Added even when empty: "a,b," split at "," gives "a", "b" and "".
  out.push_back(text.substr(pos));
  return Value::MakeTextList(std::move(out));
}

// Counts bytes, not characters: "é" has length 2.
Result<Value> Strlen(const EvaluationContext&, const Args& args) {
  if (args.empty()) return Value::Int(0);
  return Value::Int(static_cast<int64_t>(ToText(args[0]).size()));
}

Result<Value> Length(const EvaluationContext&, const Args& args) {
  // Only a single argument is measured by its content; with none or several, the result is the
  // number of arguments.
  if (args.size() != 1) return Value::Int(static_cast<int64_t>(args.size()));
  const Value& v = args[0];
  switch (v.Kind()) {
    case ValueKind::kNull:
      return Value::Int(0);
    case ValueKind::kText:
      return Value::Int(static_cast<int64_t>(v.AsText().size()));
    case ValueKind::kList:
      return Value::Int(static_cast<int64_t>(v.AsList().size()));
    case ValueKind::kTextList:
      return Value::Int(static_cast<int64_t>(v.AsTextList().size()));
    case ValueKind::kDataObjects:
      return Value::Int(static_cast<int64_t>(v.AsDataObjects().size()));
    case ValueKind::kMap:
      return Value::Int(static_cast<int64_t>(v.AsMap().size()));
    // Numbers and other remaining kinds are measured by the byte length of their text form.
    default:
      return Value::Int(static_cast<int64_t>(ToText(v).size()));
  }
}

Result<Value> Contains(const EvaluationContext&, const Args& args) {
  // Too few arguments give false, not an error, here and in StartsWith and EndsWith. An empty
  // second text is found in each text, so it gives true.
  if (args.size() < 2) return Value::Bool(false);
  return Value::Bool(ToText(args[0]).find(ToText(args[1])) !=
                     std::string::npos);
}

Result<Value> StartsWith(const EvaluationContext&, const Args& args) {
  if (args.size() < 2) return Value::Bool(false);
  return Value::Bool(ToText(args[0]).starts_with(ToText(args[1])));
}

Result<Value> EndsWith(const EvaluationContext&, const Args& args) {
  if (args.size() < 2) return Value::Bool(false);
  return Value::Bool(ToText(args[0]).ends_with(ToText(args[1])));
}

Result<Value> Regex(const EvaluationContext&, const Args& args) {
  if (args.size() < 2)
    return Fail("regex requires 2 arguments: string, pattern");
  // Holding the shared pointer keeps the compiled pattern alive until the match is done.
  std::shared_ptr<const RE2> re =
      MORVIX_TRY(GetCompiledPattern(ToText(args[1])));
  // The match may lie anywhere in the text: "b+" matches "abbc". A pattern meant for the whole
  // text needs its own anchors.
  return Value::Bool(RE2::PartialMatch(ToText(args[0]), *re));
}

}  // namespace morvix::formula::builtins

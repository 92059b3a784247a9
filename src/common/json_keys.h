// Key tables: the JSON form of a record whose JSON object is a plain
// mapping of keys to fields, written down once. The writer (here), the field
// reader (common/json_fields.h) and any other form of the record built key
// by key walk the same table:
//
//   inline constexpr auto kNoteKeys = std::tuple{
//       JsonKey{"id", &Note::ID, kOmitEmpty},
//       JsonKey{"content", &Note::Content},
//   };
//   WriteJsonRecord(w, note, kNoteKeys);
//
// A field is "empty" when it is an empty text, list or map, zero, false, the
// zero time, or an absent optional (an optional that is present is never
// empty, whatever it holds).
#ifndef MORVIX_COMMON_JSON_KEYS_H_
#define MORVIX_COMMON_JSON_KEYS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json_value.h"
#include "common/json_writer.h"
#include "common/optional_json.h"
#include "common/time_codec.h"

namespace morvix {

// When the writer leaves a member out: never, when the field is empty, or
// when it is an optional field that is absent.
enum class JsonOmit { kNever, kEmpty, kAbsent };
inline constexpr JsonOmit kOmitEmpty = JsonOmit::kEmpty;
inline constexpr JsonOmit kOmitAbsent = JsonOmit::kAbsent;

// One member: its key, the field it maps to, and when the writer leaves it
// out.
template <typename Record, typename Field>
struct JsonKey {
  std::string_view key;
  Field Record::*field;
  JsonOmit omit = JsonOmit::kNever;
};

// Spelled out for compilers without deduction from aggregate initialisers.
template <typename Record, typename Field>
JsonKey(std::string_view, Field Record::*) -> JsonKey<Record, Field>;
template <typename Record, typename Field>
JsonKey(std::string_view, Field Record::*, JsonOmit) -> JsonKey<Record, Field>;

// Calls visit(key, field, omit) for each key of `keys` (a std::tuple of
// JsonKeys) in order, `field` being the record's field.
template <typename Record, typename Keys, typename Visit>
void ForEachJsonKey(Record& record, const Keys& keys, Visit&& visit) {
  std::apply(
      [&](const auto&... k) { (visit(k.key, record.*(k.field), k.omit), ...); },
      keys);
}

// ---------------------------------------------------------------------------
// Emptiness

inline bool IsEmptyJsonField(const std::string& v) { return v.empty(); }
inline bool IsEmptyJsonField(int64_t v) { return v == 0; }
inline bool IsEmptyJsonField(uint64_t v) { return v == 0; }
inline bool IsEmptyJsonField(bool v) { return !v; }
inline bool IsEmptyJsonField(const Time& v) { return v.IsZero(); }
inline bool IsEmptyJsonField(const OptionalJsonMap& v) {
  return !v.has_value() || v->empty();
}
inline bool IsEmptyJsonField(const OptionalJsonValue& v) {
  return !v.has_value();
}
inline bool IsEmptyJsonField(const NullableJsonMap& v) { return v.empty(); }
template <typename T>
bool IsEmptyJsonField(const std::optional<T>& v) {
  return !v.has_value();
}
// Lists (any type with empty()).
template <typename List>
requires requires(const List& l) { l.begin(); }
bool IsEmptyJsonField(const List& v) { return v.empty(); }

inline bool IsAbsentJsonField(const OptionalJsonMap& v) {
  return !v.has_value();
}
inline bool IsAbsentJsonField(const OptionalJsonValue& v) {
  return !v.has_value();
}
template <typename T>
bool IsAbsentJsonField(const std::optional<T>& v) {
  return !v.has_value();
}
template <typename T>
bool IsAbsentJsonField(const T&) {
  return false;
}

// Whether the writer leaves a field out.
template <typename T>
bool OmitJsonField(const T& field, JsonOmit omit) {
  switch (omit) {
    case JsonOmit::kNever:
      return false;
    case JsonOmit::kEmpty:
      return IsEmptyJsonField(field);
    case JsonOmit::kAbsent:
      return IsAbsentJsonField(field);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Writing

// The field writers that WriteJsonFields calls by field type; records find
// theirs for other types by argument-dependent lookup.
template <typename Text>
void WriteJsonField(BasicJsonWriter<Text>& w, const std::string& v) {
  w.String(v);
}
template <typename Text>
void WriteJsonField(BasicJsonWriter<Text>& w, int64_t v) {
  w.Int(v);
}
template <typename Text>
void WriteJsonField(BasicJsonWriter<Text>& w, uint64_t v) {
  w.Uint(v);
}
template <typename Text>
void WriteJsonField(BasicJsonWriter<Text>& w, bool v) {
  w.Bool(v);
}
template <typename Text>
void WriteJsonField(BasicJsonWriter<Text>& w, const Time& v) {
  w.Timestamp(v);
}
// Null when absent.
template <typename Text>
void WriteJsonField(BasicJsonWriter<Text>& w, const OptionalJsonMap& v) {
  if (v.has_value()) {
    w.Map(*v);
  } else {
    w.Null();
  }
}
template <typename Text>
void WriteJsonField(BasicJsonWriter<Text>& w, const NullableJsonMap& v) {
  if (v.present()) {
    w.Map(v);
  } else {
    w.Null();
  }
}
template <typename Text>
void WriteJsonField(BasicJsonWriter<Text>& w,
                    const std::vector<std::string>& v) {
  WriteJsonArray(w, v, [](BasicJsonWriter<Text>& w, const std::string& s) {
    w.String(s);
  });
}
// An absent optional is written as null.
template <typename Text, typename T>
void WriteJsonField(BasicJsonWriter<Text>& w, const std::optional<T>& v) {
  if (v.has_value()) {
    WriteJsonField(w, *v);
  } else {
    w.Null();
  }
}

// The members of `record` that `keys` name, without the braces.
template <typename Text, typename Record, typename Keys>
void WriteJsonFields(BasicJsonWriter<Text>& w, const Record& record,
                     const Keys& keys) {
  ForEachJsonKey(record, keys,
                 [&](std::string_view key, const auto& field, JsonOmit omit) {
                   if (OmitJsonField(field, omit)) return;
                   w.Key(key);
                   WriteJsonField(w, field);
                 });
}

// `record` as a JSON object of the members `keys` name.
template <typename Text, typename Record, typename Keys>
void WriteJsonRecord(BasicJsonWriter<Text>& w, const Record& record,
                     const Keys& keys) {
  w.BeginObject();
  WriteJsonFields(w, record, keys);
  w.EndObject();
}

}  // namespace morvix

#endif  // MORVIX_COMMON_JSON_KEYS_H_

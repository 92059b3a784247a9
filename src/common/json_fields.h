// Reading the members of JSON objects into records: the library's one
// reader of JSON fields.
//
// JsonFieldReader reads an object the way records are read: a member is
// found by its exact key, else by its key without regard to case; an absent
// member, or one that is null, leaves the field as it is; keys no field
// reads are ignored; a member of another JSON kind fails. What the errors say
// is the reader's wording (JsonFieldWording), so that each caller keeps its
// own messages. ReadJsonKeys reads the members a key table names
// (common/json_keys.h).
//
// JsonMember and its kin read objects as plain maps instead: exact keys, and
// a member of another kind is as good as absent.
#ifndef MORVIX_COMMON_JSON_FIELDS_H_
#define MORVIX_COMMON_JSON_FIELDS_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/json_keys.h"
#include "common/json_reader.h"
#include "common/json_value.h"
#include "common/optional_json.h"
#include "common/time_codec.h"

namespace morvix {

// How a reader words its errors. The formats are fmt formats with named
// arguments: {kind} the JSON kind met ("string", "number", ...), {record}
// the name the reader was made with, {field} the member's key ("<record>.
// <key>" when qualified), {type} the word for what the field wants.
struct JsonFieldWording {
  // A member of the wrong kind.
  const char* wrong_kind =
      "json: cannot unmarshal {kind} into field \"{field}\" of type {type}";
  // A value that is not an object.
  const char* not_object = "json: cannot unmarshal {kind} into {record}";
  // Whether a null value reads as an object without members.
  bool null_is_empty = false;
  // Whether fields are named "<record>.<key>".
  bool qualified = false;
  const char* text = "string";
  const char* int64 = "int64";
  const char* uint64 = "uint64";
  const char* boolean = "bool";
  const char* number = "number";
  const char* time = "time";
  const char* object = "object";
  const char* array = "array";
};

// Records of the model: `json: cannot unmarshal number into field
// "Taxon.ID" of type string`, `json: cannot unmarshal string into a Taxon`;
// null reads as no members.
inline constexpr JsonFieldWording kRecordWording{
    .not_object = "json: cannot unmarshal {kind} into a {record}",
    .null_is_empty = true,
    .qualified = true,
};

// Objects a host hands in: `json: cannot unmarshal number into field "id" of
// type string`, `json: cannot unmarshal null into a note` (null is refused).
inline constexpr JsonFieldWording kHostWording{
    .time = "an RFC 3339 time",
    .object = "map",
    .array = "list",
};

class JsonFieldReader {
 public:
  // Fails unless `object` is an object (or null, when the wording reads null
  // as empty). The object, the name and the wording must outlive the reader.
  static Result<JsonFieldReader> Of(
      const nlohmann::json& object, std::string_view record,
      const JsonFieldWording& wording = kRecordWording);

  // The member's value; null when it is absent or null.
  const nlohmann::json* Find(std::string_view key) const;
  // The error for a member of the wrong kind; `type` is the word for the
  // kind the field wants.
  Error WrongType(std::string_view key, const nlohmann::json& value,
                  std::string_view type) const;
  const JsonFieldWording& wording() const { return *wording_; }

  Status Text(std::string_view key, std::string& out) const;
  Status Text(std::string_view key, std::optional<std::string>& out) const;
  // Integer numbers only (5.0 is refused); unsigned fields refuse negative
  // numbers, signed ones numbers past the 64-bit range.
  Status Int(std::string_view key, int64_t& out) const;
  Status Int(std::string_view key, std::optional<int64_t>& out) const;
  Status Uint(std::string_view key, uint64_t& out) const;
  Status Uint(std::string_view key, std::optional<uint64_t>& out) const;
  Status Bool(std::string_view key, bool& out) const;
  Status Bool(std::string_view key, std::optional<bool>& out) const;
  // Any JSON number.
  Status Double(std::string_view key, double& out) const;
  // An RFC 3339 text; one that does not read fails with `json: cannot read
  // field "<field>" as a time: <cause>`.
  Status Time(std::string_view key, morvix::Time& out) const;
  Status Time(std::string_view key, std::optional<morvix::Time>& out) const;
  // A JSON object, its numbers read as doubles (as free-form values hold
  // them).
  Status Map(std::string_view key, OptionalJsonMap& out) const;
  Status Map(std::string_view key, NullableJsonMap& out) const;
  // A JSON array; null and absent give nullptr.
  Result<const nlohmann::json*> Array(std::string_view key) const;
  // A JSON object; null and absent give nullptr.
  Result<const nlohmann::json*> Object(std::string_view key) const;

  // A list of elements, each read by read(const nlohmann::json&, T&) ->
  // Status into a value-initialised T; the list is marked present (`List`
  // is a std::vector or a model::Nullable list).
  template <typename Items, typename Read>
  Status List(std::string_view key, Items& out, Read&& read) const {
    const nlohmann::json* v = MORVIX_TRY(Array(key));
    if (v == nullptr) return {};
    Items items;
    if constexpr (requires { items.set_present(true); }) {
      items.set_present(true);
    }
    for (const nlohmann::json& element : *v) {
      typename Items::value_type item{};
      MORVIX_TRY(read(element, item));
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
  }
  // A list of texts; a null element reads as "".
  template <typename Items>
  Status TextList(std::string_view key, Items& out) const {
    return List(key, out, [&](const nlohmann::json& element, std::string& s) {
      if (element.is_null()) return Status();
      if (!element.is_string()) {
        return Status(Fail(WrongType(key, element, wording_->text)));
      }
      s = element.get<std::string>();
      return Status();
    });
  }

  // The overloads that ReadJsonKeys calls by field type.
  Status Read(std::string_view key, std::string& out) const {
    return Text(key, out);
  }
  Status Read(std::string_view key, std::optional<std::string>& out) const {
    return Text(key, out);
  }
  Status Read(std::string_view key, int64_t& out) const {
    return Int(key, out);
  }
  Status Read(std::string_view key, std::optional<int64_t>& out) const {
    return Int(key, out);
  }
  Status Read(std::string_view key, uint64_t& out) const {
    return Uint(key, out);
  }
  Status Read(std::string_view key, std::optional<uint64_t>& out) const {
    return Uint(key, out);
  }
  Status Read(std::string_view key, bool& out) const { return Bool(key, out); }
  Status Read(std::string_view key, std::optional<bool>& out) const {
    return Bool(key, out);
  }
  Status Read(std::string_view key, morvix::Time& out) const {
    return Time(key, out);
  }
  Status Read(std::string_view key, std::optional<morvix::Time>& out) const {
    return Time(key, out);
  }
  Status Read(std::string_view key, OptionalJsonMap& out) const {
    return Map(key, out);
  }
  Status Read(std::string_view key, NullableJsonMap& out) const {
    return Map(key, out);
  }

 private:
  JsonFieldReader(const nlohmann::json* object, std::string_view record,
                  const JsonFieldWording* wording)
      : object_(object), record_(record), wording_(wording) {}
  // The member when present and not null; of another kind than `kind`, the
  // wrong-kind error naming `type`.
  Result<const nlohmann::json*> Typed(std::string_view key,
                                      nlohmann::json::value_t kind,
                                      std::string_view type) const;

  const nlohmann::json* object_;
  std::string_view record_;
  const JsonFieldWording* wording_;
};

// Reads a field of a type the reader has no overload for: records found by
// argument-dependent lookup provide
//   Status ReadJsonField(const JsonFieldReader&, std::string_view, T&);
template <typename T>
requires requires(const JsonFieldReader& r, std::string_view k, T& f) {
  r.Read(k, f);
}
Status ReadJsonField(const JsonFieldReader& r, std::string_view key, T& field) {
  return r.Read(key, field);
}

// Reads the members `keys` names into `record`, in table order; the first
// failure stops it.
template <typename Record, typename Keys>
Status ReadJsonKeys(const JsonFieldReader& r, Record& record,
                    const Keys& keys) {
  Status status;
  ForEachJsonKey(record, keys,
                 [&](std::string_view key, auto& field, JsonOmit) {
                   if (status) status = ReadJsonField(r, key, field);
                 });
  return status;
}

// A list of records in a JSON text, each read by
// read(const nlohmann::json&) -> Result<T>: null reads as no records, any
// other kind but a list fails with "json: cannot unmarshal <kind> into a
// list of <what>".
template <typename T>
Result<std::vector<T>> ParseJsonList(std::string_view text,
                                     std::string_view what,
                                     Result<T> (*read)(const nlohmann::json&)) {
  nlohmann::json v = MORVIX_TRY(ParseJson(text));
  std::vector<T> out;
  if (v.is_null()) return out;
  if (!v.is_array()) {
    return Fail(Errorf("json: cannot unmarshal {} into a list of {}",
                       v.type_name(), what));
  }
  out.reserve(v.size());
  for (const nlohmann::json& element : v) {
    out.push_back(MORVIX_TRY(read(element)));
  }
  return out;
}

// `json: cannot unmarshal <JSON kind of value> into <what>`.
Error CannotUnmarshal(const nlohmann::json& value, std::string_view what);

// Parses a JSON text handed over as a C string; NULL reads as "", which does
// not parse.
Result<nlohmann::json> ParseJsonText(const char* text);

// A JSON object as a free-form map, its numbers as doubles; anything else
// gives an empty map.
JsonMap JsonObjectToMap(const nlohmann::json& object);

// ---------------------------------------------------------------------------
// Objects as plain maps

// The member `key` of `object` (exact key); null when there is none or
// `object` is not an object.
const nlohmann::json* JsonMember(const nlohmann::json& object,
                                 std::string_view key);
const nlohmann::json* JsonMember(const JsonMap& object, std::string_view key);
// The member when it is of kind `kind`; for number_float any number counts.
const nlohmann::json* JsonMemberOf(const nlohmann::json& object,
                                   std::string_view key,
                                   nlohmann::json::value_t kind);
// The member's text when it is a string.
const std::string* JsonTextMember(const nlohmann::json& object,
                                  std::string_view key);

// Sets the fields `keys` names whose members in `object` (a JSON value or a
// JsonMap) have the field's kind (texts, booleans, objects as they are);
// other members and other fields are left as they are.
template <typename Object, typename Record, typename Keys>
void TakeJsonKeys(const Object& object, Record& record, const Keys& keys);

namespace json_internal {

inline void Take(const nlohmann::json& v, std::string& out) {
  if (v.is_string()) out = v.get<std::string>();
}
inline void Take(const nlohmann::json& v, std::optional<std::string>& out) {
  if (v.is_string()) out = v.get<std::string>();
}
inline void Take(const nlohmann::json& v, std::optional<bool>& out) {
  if (v.is_boolean()) out = v.get<bool>();
}
inline void Take(const nlohmann::json& v, bool& out) {
  if (v.is_boolean()) out = v.get<bool>();
}
inline void Take(const nlohmann::json& v, OptionalJsonMap& out) {
  if (v.is_object()) out = v.get_ref<const JsonMap&>();
}

}  // namespace json_internal

template <typename Object, typename Record, typename Keys>
void TakeJsonKeys(const Object& object, Record& record, const Keys& keys) {
  ForEachJsonKey(record, keys,
                 [&](std::string_view key, auto& field, JsonOmit) {
                   if (const nlohmann::json* v = JsonMember(object, key)) {
                     json_internal::Take(*v, field);
                   }
                 });
}

}  // namespace morvix

#endif  // MORVIX_COMMON_JSON_FIELDS_H_

/*
 * Turns members of a parsed host object into C++ values, one typed read at a time. Each read goes
 * through Find, which makes null and absent look the same. Typed adds an exact type test for reads
 * that accept one JSON type, while the integer reads test the kind of number themselves. The
 * overloads for optionals first ask whether the member is there, then call the plain read. A
 * failed read leaves its output as it was and returns the error to the caller.
 */
#include "capi/json_fields.h"

#include <utility>

#include "common/json_reader.h"
#include "storage/converters.h"

namespace morvix::capi {
namespace {

using Json = nlohmann::json;

Error FieldError(std::string_view key, const Json& value,
                 std::string_view want) {
  return Errorf("json: cannot unmarshal {} into field \"{}\" of type {}",
                value.type_name(), key, want);
}

}  // namespace

Error CannotUnmarshal(const Json& value, std::string_view what) {
  return Errorf("json: cannot unmarshal {} into {}", value.type_name(), what);
}

Result<Json> ParseHostJson(const char* text) {
  return ParseJson(text == nullptr ? std::string_view() : text);
}

Result<JsonFields> JsonFields::Of(const Json& value, std::string_view what) {
  if (!value.is_object()) return Fail(CannotUnmarshal(value, what));
  // The reader keeps a pointer to `value`, not a copy, so `value` must outlive it.
  return JsonFields(value);
}

const Json* JsonFields::Find(std::string_view key) const {
  const Json* v = FindKeyFold(*object_, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

Result<const Json*> JsonFields::Typed(std::string_view key, Json::value_t type,
                                      std::string_view want) const {
  const Json* v = Find(key);
  if (v == nullptr) return v;
  if (v->type() != type) return Fail(FieldError(key, *v, want));
  return v;
}

Status JsonFields::Text(std::string_view key, std::string& out) const {
  if (const Json* v = MORVIX_TRY(Typed(key, Json::value_t::string, "string"))) {
    out = v->get<std::string>();
  }
  return {};
}

Status JsonFields::Text(std::string_view key,
                        std::optional<std::string>& out) const {
  std::string text;
  // Without this test an absent member would set `out` to an empty string. As it stands, absent
  // leaves `out` alone, while a present "" sets it to an empty text.
  if (Find(key) == nullptr) return {};
  MORVIX_TRY(Text(key, text));
  out = std::move(text);
  return {};
}

Status JsonFields::Uint(std::string_view key, uint64_t& out) const {
  const Json* v = Find(key);
  if (v == nullptr) return {};
  // The parser stores 5 as unsigned, -5 as signed and 5.0 as floating, so this one test refuses
  // the last two.
  if (v->is_number_unsigned()) {
    out = v->get<uint64_t>();
    return {};
  }
  return Fail(FieldError(key, *v, "uint64"));
}

Status JsonFields::Uint(std::string_view key,
                        std::optional<uint64_t>& out) const {
  if (Find(key) == nullptr) return {};
  uint64_t value = 0;
  MORVIX_TRY(Uint(key, value));
  out = value;
  return {};
}

Status JsonFields::Int(std::string_view key, int64_t& out) const {
  const Json* v = Find(key);
  if (v == nullptr) return {};
  // is_number_integer also holds for unsigned numbers, so the upper bound needs its own test:
  // 9223372036854775807 passes, while 9223372036854775808 is refused instead of turning negative.
  if (v->is_number_integer() &&
      !(v->is_number_unsigned() &&
        v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
    out = v->get<int64_t>();
    return {};
  }
  return Fail(FieldError(key, *v, "int64"));
}

Status JsonFields::Int(std::string_view key,
                       std::optional<int64_t>& out) const {
  if (Find(key) == nullptr) return {};
  int64_t value = 0;
  MORVIX_TRY(Int(key, value));
  out = value;
  return {};
}

Status JsonFields::Bool(std::string_view key, bool& out) const {
  if (const Json* v = MORVIX_TRY(Typed(key, Json::value_t::boolean, "bool"))) {
    out = v->get<bool>();
  }
  return {};
}

Status JsonFields::Map(std::string_view key,
                       std::optional<model::JsonMap>& out) const {
  if (const Json* v = MORVIX_TRY(Typed(key, Json::value_t::object, "map"))) {
    // The conversion rewrites numbers in place, so it works on a copy and the host's object stays
    // as parsed. The map is then moved out of the copy.
    Json copy = *v;
    storage::JsonNumbersToDoubles(copy);
    out = std::move(copy.get_ref<model::JsonMap&>());
  }
  return {};
}

Status JsonFields::Timestamp(std::string_view key, Time& out) const {
  const Json* v =
      MORVIX_TRY(Typed(key, Json::value_t::string, "an RFC 3339 time"));
  if (v == nullptr) return {};
  Result<Time> t = ParseRfc3339(v->get_ref<const std::string&>());
  if (!t.has_value()) {
    return Fail(
        Wrap(fmt::format("json: cannot read field \"{}\" as a time", key),
             t.error()));
  }
  out = *t;
  return {};
}

Status JsonFields::Timestamp(std::string_view key,
                             std::optional<Time>& out) const {
  if (Find(key) == nullptr) return {};
  Time t;
  MORVIX_TRY(Timestamp(key, t));
  out = t;
  return {};
}

Result<const Json*> JsonFields::Array(std::string_view key) const {
  return Typed(key, Json::value_t::array, "list");
}

}  // namespace morvix::capi

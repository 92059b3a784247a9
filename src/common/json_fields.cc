/*
 * Turns members of a JSON object into typed C++ fields, with errors phrased by the caller's
 * wording. Of checks the value's kind once; the typed methods then look a member up through Find,
 * directly or by way of Typed, and write to the output only after the member has passed its check.
 * A missing or null member counts as success, so defaults set beforehand survive. JsonMember and
 * the lookups built on it answer with a null pointer where the reader would give an error.
 */
#include "common/json_fields.h"

#include <cstdint>
#include <utility>

namespace morvix {
namespace {

using Json = nlohmann::json;

}  // namespace

Result<JsonFieldReader> JsonFieldReader::Of(const Json& object,
                                            std::string_view record,
                                            const JsonFieldWording& wording) {
  // An accepted null is kept as it is, not swapped for an empty object: FindKeyFold returns
  // nullptr for anything but an object, so each later lookup sees an absent member.
  if (!object.is_object() && !(wording.null_is_empty && object.is_null())) {
    return Fail(Error(fmt::format(fmt::runtime(wording.not_object),
                                  fmt::arg("kind", object.type_name()),
                                  fmt::arg("record", record))));
  }
  return JsonFieldReader(&object, record, &wording);
}

const Json* JsonFieldReader::Find(std::string_view key) const {
  const Json* v = FindKeyFold(*object_, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

Error JsonFieldReader::WrongType(std::string_view key, const Json& value,
                                 std::string_view type) const {
  const std::string field = wording_->qualified
                                ? fmt::format("{}.{}", record_, key)
                                : std::string(key);
  // The format is picked at run time, so fmt cannot check it while compiling; a wording that names
  // an argument other than these four makes fmt throw here.
  return Error(fmt::format(fmt::runtime(wording_->wrong_kind),
                           fmt::arg("kind", value.type_name()),
                           fmt::arg("record", record_),
                           fmt::arg("field", field), fmt::arg("type", type)));
}

Result<const Json*> JsonFieldReader::Typed(std::string_view key,
                                           Json::value_t kind,
                                           std::string_view type) const {
  const Json* v = Find(key);
  if (v == nullptr) return v;
  // Compares the stored kind exactly, which suits strings, booleans, arrays and objects. Numbers
  // are stored as one of three kinds, so the number methods call Find and do their own test.
  if (v->type() != kind) return Fail(WrongType(key, *v, type));
  return v;
}

Status JsonFieldReader::Text(std::string_view key, std::string& out) const {
  if (const Json* v =
          MORVIX_TRY(Typed(key, Json::value_t::string, wording_->text))) {
    out = v->get<std::string>();
  }
  return {};
}

Status JsonFieldReader::Text(std::string_view key,
                             std::optional<std::string>& out) const {
  if (const Json* v =
          MORVIX_TRY(Typed(key, Json::value_t::string, wording_->text))) {
    out = v->get<std::string>();
  }
  return {};
}

Status JsonFieldReader::Int(std::string_view key, int64_t& out) const {
  const Json* v = Find(key);
  if (v == nullptr) return {};
  // nlohmann counts an unsigned value as an integer too, and parsing stores non-negative integers
  // as unsigned. Hence the extra bound: 9223372036854775807 passes, while 9223372036854775808
  // would turn negative in get<int64_t>() and is refused.
  if (v->is_number_integer() &&
      !(v->is_number_unsigned() &&
        v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
    out = v->get<int64_t>();
    return {};
  }
  return Fail(WrongType(key, *v, wording_->int64));
}

Status JsonFieldReader::Int(std::string_view key,
                            std::optional<int64_t>& out) const {
  // Checked first because Int also succeeds for an absent member; without this, `out` would become
  // a present 0.
  if (Find(key) == nullptr) return {};
  int64_t value = 0;
  MORVIX_TRY(Int(key, value));
  out = value;
  return {};
}

Status JsonFieldReader::Uint(std::string_view key, uint64_t& out) const {
  const Json* v = Find(key);
  if (v == nullptr) return {};
  // The test is on the stored kind: parsing keeps 5 as unsigned and -5 as signed, so the sign
  // needs no separate check.
  if (!v->is_number_unsigned()) {
    return Fail(WrongType(key, *v, wording_->uint64));
  }
  out = v->get<uint64_t>();
  return {};
}

Status JsonFieldReader::Uint(std::string_view key,
                             std::optional<uint64_t>& out) const {
  if (Find(key) == nullptr) return {};
  uint64_t value = 0;
  MORVIX_TRY(Uint(key, value));
  out = value;
  return {};
}

Status JsonFieldReader::Bool(std::string_view key, bool& out) const {
  if (const Json* v =
          MORVIX_TRY(Typed(key, Json::value_t::boolean, wording_->boolean))) {
    out = v->get<bool>();
  }
  return {};
}

Status JsonFieldReader::Bool(std::string_view key,
                             std::optional<bool>& out) const {
  if (const Json* v =
          MORVIX_TRY(Typed(key, Json::value_t::boolean, wording_->boolean))) {
    out = v->get<bool>();
  }
  return {};
}

Status JsonFieldReader::Double(std::string_view key, double& out) const {
  const Json* v = Find(key);
  if (v == nullptr) return {};
  if (!v->is_number()) return Fail(WrongType(key, *v, wording_->number));
  out = v->get<double>();
  return {};
}

Status JsonFieldReader::Time(std::string_view key, morvix::Time& out) const {
  const Json* v = MORVIX_TRY(Typed(key, Json::value_t::string, wording_->time));
  if (v == nullptr) return {};
  Result<morvix::Time> t = ParseRfc3339(v->get_ref<const std::string&>());
  if (!t.has_value()) {
    const std::string field = wording_->qualified
                                  ? fmt::format("{}.{}", record_, key)
                                  : std::string(key);
    return Fail(
        Wrap(fmt::format("json: cannot read field \"{}\" as a time", field),
             t.error()));
  }
  out = *t;
  return {};
}

Status JsonFieldReader::Time(std::string_view key,
                             std::optional<morvix::Time>& out) const {
  if (Find(key) == nullptr) return {};
  morvix::Time t;
  MORVIX_TRY(Time(key, t));
  out = t;
  return {};
}

Status JsonFieldReader::Map(std::string_view key, OptionalJsonMap& out) const {
  if (const Json* v = MORVIX_TRY(Object(key))) out = JsonObjectToMap(*v);
  return {};
}

Status JsonFieldReader::Map(std::string_view key, NullableJsonMap& out) const {
  if (const Json* v = MORVIX_TRY(Object(key))) out = JsonObjectToMap(*v);
  return {};
}

Result<const Json*> JsonFieldReader::Array(std::string_view key) const {
  return Typed(key, Json::value_t::array, wording_->array);
}

Result<const Json*> JsonFieldReader::Object(std::string_view key) const {
  return Typed(key, Json::value_t::object, wording_->object);
}

Error CannotUnmarshal(const Json& value, std::string_view what) {
  return Errorf("json: cannot unmarshal {} into {}", value.type_name(), what);
}

Result<Json> ParseJsonText(const char* text) {
  // A std::string_view must not be built from a null char pointer, since it would measure the
  // length through it.
  return ParseJson(text == nullptr ? std::string_view() : text);
}

JsonMap JsonObjectToMap(const Json& object) {
  if (!object.is_object()) return JsonMap();
  // The conversion works in place and `object` is const, so a copy is converted and its map moved
  // out, sparing a second copy. The check above keeps get_ref from throwing on another kind.
  Json copy = object;
  JsonNumbersToDoubles(copy);
  return std::move(copy.get_ref<JsonMap&>());
}

const Json* JsonMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // Unlike Find, this also returns a member that holds null. The pointer leads into `object` and
  // lasts no longer than it does.
  return it == object.end() ? nullptr : &*it;
}

const Json* JsonMember(const JsonMap& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

const Json* JsonMemberOf(const Json& object, std::string_view key,
                         Json::value_t kind) {
  const Json* v = JsonMember(object, key);
  if (v == nullptr) return nullptr;
  // A parsed 5 is stored as unsigned and 5.0 as float; asking for number_float accepts both.
  // Asking for number_integer compares exactly and does not match a parsed 5.
  const bool number = kind == Json::value_t::number_float && v->is_number();
  return number || v->type() == kind ? v : nullptr;
}

const std::string* JsonTextMember(const Json& object, std::string_view key) {
  const Json* v = JsonMember(object, key);
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>()
                                        : nullptr;
}

}  // namespace morvix

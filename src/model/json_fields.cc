/*
 * Reads the members of one JSON object into typed record fields. Of checks the object's kind and
 * makes the reader; each typed method then looks its member up with Find, checks the kind and
 * assigns the field last, so a failure leaves the field as it was. Kind errors are worded by
 * WrongType, and free-form maps go through JsonObjectToMap.
 */
#include "model/json_fields.h"

#include <utility>
#include <vector>

#include "common/json_reader.h"

namespace morvix::model {

Result<JsonFieldReader> JsonFieldReader::Of(const nlohmann::json& object,
                                            std::string_view record) {
  if (!object.is_object() && !object.is_null()) {
    return Fail(Errorf("json: cannot unmarshal {} into a {}",
                       object.type_name(), record));
  }
  // The reader keeps a pointer to `object`, not a copy, so the object must outlive it; the record
  // name is copied.
  return JsonFieldReader(&object, record);
}

// Absent and null members look the same to callers, who take both as success with nothing to
// assign.
const nlohmann::json* JsonFieldReader::Find(std::string_view key) const {
  const nlohmann::json* v = FindKeyFold(*object_, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

// Text on a member "id" of record "Tag" holding true gives: cannot unmarshal boolean into field
// "Tag.id" of type string.
Error JsonFieldReader::WrongType(std::string_view key,
                                 const nlohmann::json& value,
                                 std::string_view type) const {
  return Errorf("json: cannot unmarshal {} into field \"{}.{}\" of type {}",
                value.type_name(), record_, key, type);
}

Status JsonFieldReader::Text(std::string_view key, std::string& out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return {};
  if (!v->is_string()) return Fail(WrongType(key, *v, "string"));
  out = v->get<std::string>();
  return {};
}

Status JsonFieldReader::Text(std::string_view key,
                             std::optional<std::string>& out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return {};
  if (!v->is_string()) return Fail(WrongType(key, *v, "string"));
  out = v->get<std::string>();
  return {};
}

Status JsonFieldReader::Int(std::string_view key, int64_t& out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return {};
  // Unsigned values are tested first because is_number_integer also accepts them, and a plain
  // get<int64_t> would wrap large ones. 9223372036854775807 is read; one more fails.
  if (v->is_number_unsigned()) {
    if (v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return Fail(WrongType(key, *v, "int64"));
    }
    out = static_cast<int64_t>(v->get<uint64_t>());
    return {};
  }
  // Floating-point numbers fail here, even whole ones such as 7.0.
  if (!v->is_number_integer()) return Fail(WrongType(key, *v, "int64"));
  out = v->get<int64_t>();
  return {};
}

Status JsonFieldReader::Uint(std::string_view key, uint64_t& out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return {};
  // The library parses non-negative integers as unsigned, so -1 and 1.5 both fail here.
  if (!v->is_number_unsigned()) return Fail(WrongType(key, *v, "uint64"));
  out = v->get<uint64_t>();
  return {};
}

Status JsonFieldReader::Bool(std::string_view key, bool& out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return {};
  if (!v->is_boolean()) return Fail(WrongType(key, *v, "bool"));
  out = v->get<bool>();
  return {};
}

// An empty optional stays empty for an absent member, which keeps it distinct from a stored false.
Status JsonFieldReader::Bool(std::string_view key,
                             std::optional<bool>& out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return {};
  if (!v->is_boolean()) return Fail(WrongType(key, *v, "bool"));
  out = v->get<bool>();
  return {};
}

Status JsonFieldReader::Time(std::string_view key, morvix::Time& out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return {};
  if (!v->is_string()) return Fail(WrongType(key, *v, "time"));
  Result<morvix::Time> t = ParseRfc3339(v->get_ref<const std::string&>());
  // Text that does not parse keeps the parser's error as the cause, under a message naming the
  // field.
  if (!t) {
    return Fail(
        Error::Wrap(fmt::format("json: cannot read field \"{}.{}\" as a time",
                                record_, key),
                    t.error()));
  }
  out = *t;
  return {};
}

Status JsonFieldReader::Map(std::string_view key,
                            Nullable<JsonMap>& out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return {};
  if (!v->is_object()) return Fail(WrongType(key, *v, "object"));
  out = JsonObjectToMap(*v);
  return {};
}

// An empty object gives a map that is set but has no entries, while an absent one leaves `out`
// alone.
Status JsonFieldReader::Map(std::string_view key,
                            std::optional<JsonMap>& out) const {
  const nlohmann::json* v = Find(key);
  if (v == nullptr) return {};
  if (!v->is_object()) return Fail(WrongType(key, *v, "object"));
  out = JsonObjectToMap(*v);
  return {};
}

Status JsonFieldReader::TextList(
    std::string_view key, Nullable<std::vector<std::string>>& out) const {
  return List(key, out, [&](const nlohmann::json& element, std::string& item) {
    // A null element keeps its place as an empty string: ["a", null] gives "a" and "".
    if (element.is_null()) return Status();
    if (!element.is_string()) {
      // The error names the list's key, not the element's position. Status is spelled out so that
      // the lambda's returns share one type.
      return Status(Fail(WrongType(key, element, "string")));
    }
    item = element.get<std::string>();
    return Status();
  });
}

JsonMap JsonObjectToMap(const nlohmann::json& object) {
  JsonMap map;
  if (!object.is_object()) return map;
  for (const auto& [key, value] : object.items()) {
    // The numbers are converted in place, so this works on a copy and leaves the caller's object
    // unchanged.
    nlohmann::json copy = value;
    JsonNumbersToDoubles(copy);
    map.insert_or_assign(key, std::move(copy));
  }
  return map;
}

}  // namespace morvix::model

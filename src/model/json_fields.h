// Reading the members of a JSON object into the fields of a record, the way
// every record of the model is read from JSON: a member is found by its
// exact name, else by its name without regard to case; an absent member, or
// one that is null, leaves the field as it is; a member of another JSON kind
// fails with "json: cannot unmarshal <kind> into field "<record>.<key>" of
// type <type>". Numbers inside free-form maps are read as doubles.
#ifndef MORVIX_MODEL_JSON_FIELDS_H_
#define MORVIX_MODEL_JSON_FIELDS_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json_reader.h"
#include "common/time_codec.h"
#include "model/nullable.h"
#include "model/values.h"

namespace morvix::model {

class JsonFieldReader {
 public:
  // Fails unless `object` is an object or null (null reads as no members).
  static Result<JsonFieldReader> Of(const nlohmann::json& object,
                                    std::string_view record);

  // The member's value; null when it is absent or null.
  const nlohmann::json* Find(std::string_view key) const;

  Status Text(std::string_view key, std::string& out) const;
  Status Text(std::string_view key, std::optional<std::string>& out) const;
  // Integer numbers only.
  Status Int(std::string_view key, int64_t& out) const;
  Status Uint(std::string_view key, uint64_t& out) const;
  Status Bool(std::string_view key, bool& out) const;
  Status Bool(std::string_view key, std::optional<bool>& out) const;
  // An RFC 3339 text.
  Status Time(std::string_view key, morvix::Time& out) const;
  Status Map(std::string_view key, Nullable<JsonMap>& out) const;
  Status Map(std::string_view key, std::optional<JsonMap>& out) const;
  Status TextList(std::string_view key,
                  Nullable<std::vector<std::string>>& out) const;
  // A list of records, each read by read(const nlohmann::json&, T&) ->
  // Status; a null element gives a record with every field empty.
  template <typename T, typename Read>
  Status List(std::string_view key, Nullable<std::vector<T>>& out,
              Read&& read) const {
    const nlohmann::json* v = Find(key);
    if (v == nullptr) return {};
    if (!v->is_array()) return Fail(WrongType(key, *v, "array"));
    Nullable<std::vector<T>> items;
    items.set_present(true);
    for (const nlohmann::json& element : *v) {
      T item{};
      MORVIX_TRY(read(element, item));
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
  }

  Error WrongType(std::string_view key, const nlohmann::json& value,
                  std::string_view type) const;

 private:
  JsonFieldReader(const nlohmann::json* object, std::string_view record)
      : object_(object), record_(record) {}

  const nlohmann::json* object_;
  std::string record_;
};

// A JSON object as a free-form map, its numbers as doubles.
JsonMap JsonObjectToMap(const nlohmann::json& object);

// A JSON text holding a list of records, each read by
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
  for (const nlohmann::json& element : v) {
    out.push_back(MORVIX_TRY(read(element)));
  }
  return out;
}

}  // namespace morvix::model

#endif  // MORVIX_MODEL_JSON_FIELDS_H_

// Reading a host's JSON object into a record, field by field: a key matches
// a field's name exactly or without regard to letter case, keys no field
// reads are ignored, and an absent key or a JSON null leaves the field as it
// is. A value of the wrong JSON type fails with
// `json: cannot unmarshal <JSON type> into field "<key>" of type <type>`.
#ifndef MORVIX_CAPI_JSON_FIELDS_H_
#define MORVIX_CAPI_JSON_FIELDS_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time_codec.h"
#include "model/values.h"

namespace morvix::capi {

class JsonFields {
 public:
  // Fails unless `value` is an object: `json: cannot unmarshal <JSON type>
  // into <what>`.
  static Result<JsonFields> Of(const nlohmann::json& value,
                               std::string_view what);

  // The member read for `key`, or null when absent or JSON null.
  const nlohmann::json* Find(std::string_view key) const;

  Status Text(std::string_view key, std::string& out) const;
  Status Text(std::string_view key, std::optional<std::string>& out) const;
  // Integers only (5.0 is refused); unsigned fields refuse negative ones.
  Status Uint(std::string_view key, uint64_t& out) const;
  Status Uint(std::string_view key, std::optional<uint64_t>& out) const;
  Status Int(std::string_view key, int64_t& out) const;
  Status Int(std::string_view key, std::optional<int64_t>& out) const;
  Status Bool(std::string_view key, bool& out) const;
  // A JSON object; its numbers become doubles, as in every free-form value.
  Status Map(std::string_view key, std::optional<model::JsonMap>& out) const;
  // An RFC 3339 text.
  Status Timestamp(std::string_view key, Time& out) const;
  Status Timestamp(std::string_view key, std::optional<Time>& out) const;
  // A JSON array; null and absent give nullptr.
  Result<const nlohmann::json*> Array(std::string_view key) const;

 private:
  explicit JsonFields(const nlohmann::json& object) : object_(&object) {}
  // The member for `key` when present and not null; of another JSON type
  // than `type`, the unmarshal error naming `want`.
  Result<const nlohmann::json*> Typed(std::string_view key,
                                      nlohmann::json::value_t type,
                                      std::string_view want) const;

  const nlohmann::json* object_;
};

// `json: cannot unmarshal <JSON type of value> into <what>`.
Error CannotUnmarshal(const nlohmann::json& value, std::string_view what);

// Parses a host's JSON text (NULL reads as "", which does not parse).
Result<nlohmann::json> ParseHostJson(const char* text);

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_JSON_FIELDS_H_

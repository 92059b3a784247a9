/*
 * Looks up a key in a decoded map and checks the kind of the value found, so that callers get
 * either a usable value or a plain "nothing". No function here reports an error: a wrong kind, a
 * missing key and a failed conversion look the same to the caller, which picks its own default.
 */
#include "legacy/map_fields.h"

#include "legacy/blob_json.h"

namespace morvix::legacy {

using msgpack::Value;

// The result points into `map` and must not outlive it; TextOr returns a copy instead.
const std::string* TextField(const Value::Map& map, std::string_view key) {
  const Value* v = msgpack::Find(map, key);
  if (v == nullptr || v->kind() != Value::Kind::kString) return nullptr;
  return &v->AsString();
}

std::string TextOr(const Value::Map& map, std::string_view key) {
  const std::string* text = TextField(map, key);
  return text != nullptr ? *text : std::string();
}

std::optional<int64_t> AnyInteger(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->IsSignedInt()) return v->AsInt();
  // Values from 2^63 up come out negative: 18446744073709551615 gives -1.
  if (v->IsUnsignedInt()) return static_cast<int64_t>(v->AsUint());
  if (v->IsFloat()) return msgpack::TruncateToInt64(v->AsDouble());
  return std::nullopt;
}

std::optional<int64_t> Float64OrInt64(const Value* v) {
  if (v == nullptr) return std::nullopt;
  // Stricter than AnyInteger: a 5 of kind kInt64 gives 5, while a 5 of another integer kind gives
  // nothing.
  if (v->kind() == Value::Kind::kInt64) return v->AsInt();
  if (v->kind() == Value::Kind::kFloat64) {
    return msgpack::TruncateToInt64(v->AsDouble());
  }
  return std::nullopt;
}

std::optional<std::string> JsonField(const Value::Map& map,
                                     std::string_view key) {
  const Value* v = msgpack::Find(map, key);
  if (v == nullptr || v->IsNil()) return std::nullopt;
  Result<std::string> text = ToJsonText(*v);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace morvix::legacy

/*
 * Moves values between three forms: MessagePack bytes, the msgpack::Value tree and JSON text. On
 * the way out a blob is decoded into a tree, which Write walks recursively into a JsonWriter; on
 * the way in, text is parsed with nlohmann and FromJson rebuilds the tree. A round trip does not
 * keep number types, since FromJson makes each number a float64. DecodeMapList tries the same
 * bytes as MessagePack and then as JSON text.
 */
#include "legacy/blob_json.h"

#include <nlohmann/json.hpp>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "logging/logger.h"

namespace morvix::legacy {
namespace {

using msgpack::Value;
using Kind = Value::Kind;

std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void Write(JsonWriter& w, const Value& v) {
  switch (v.kind()) {
    case Kind::kNil:
      w.Null();
      return;
    case Kind::kBool:
      w.Bool(v.AsBool());
      return;
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      w.Int(v.AsInt());
      return;
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
      // Unsigned kinds have their own path because a uint64 above 9223372036854775807 does not fit
      // the signed one.
      w.Uint(v.AsUint());
      return;
    case Kind::kFloat32:
      // AsDouble widens: the float32 nearest 0.1 reads as 0.10000000149011612. Narrowing it again
      // gives Float the single-precision value that was stored.
      w.Float(static_cast<float>(v.AsDouble()));
      return;
    case Kind::kFloat64:
      w.Double(v.AsDouble());
      return;
    case Kind::kString:
      w.String(v.AsString());
      return;
    case Kind::kBinary:
      w.Bytes(AsBytes(v.AsString()));
      return;
    case Kind::kTimestamp:
      w.Timestamp(v.AsTimestamp());
      return;
    case Kind::kArray:
      WriteJsonArray(w, v.AsArray(), Write);
      return;
    case Kind::kMap:
      w.BeginObject();
      for (const auto& [key, item] : v.AsMap()) {
        w.Key(key);
        Write(w, item);
      }
      w.EndObject();
      return;
  }
}

// The parser has bounded the depth already.
Value FromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean:
      return Value::Bool(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // Integers above 2^53 can lose their last digit here: 9007199254740993 becomes
      // 9007199254740992.
      return Value::Float64(j.get<double>());
    case nlohmann::json::value_t::string:
      return Value::String(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      Value::Array items;
      items.reserve(j.size());
      for (const auto& item : j) items.push_back(FromJson(item));
      return Value::FromArray(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      Value::Map entries;
      entries.reserve(j.size());
      for (const auto& [key, item] : j.items()) {
        entries.emplace_back(key, FromJson(item));
      }
      return Value::FromMap(std::move(entries));
    }
    default:
      // JSON null lands here, as does any type not listed above.
      return Value::Nil();
  }
}

}  // namespace

Result<std::string> ToJsonText(const Value& value) {
  JsonWriter w;
  Write(w, value);
  return std::move(w).Finish();
}

Result<std::string> ConvertMessagePackToJSON(std::span<const uint8_t> blob) {
  if (blob.empty()) return std::string("{}");
  Value value =
      MORVIX_TRY_WRAP(msgpack::Decode(blob), "failed to decode MessagePack");
  return WrapError(ToJsonText(value), "failed to encode JSON");
}

std::string ConvertMessagePackToJSONSafe(std::span<const uint8_t> blob,
                                         std::string_view context) {
  if (blob.empty()) return "{}";
  Result<std::string> json = ConvertMessagePackToJSON(blob);
  if (json) return std::move(*json);
  logging::Warn("Failed to convert MessagePack", "context", context, "error",
                json.error());
  return "{}";
}

Result<Value> FromJsonText(std::string_view text) {
  // The depth limit passed here also bounds the recursion of FromJson and EmptyJson over the
  // parsed value.
  nlohmann::json parsed =
      MORVIX_TRY(ParseJson(text, msgpack::Limits().max_depth));
  JsonEmptier empty(parsed);
  return FromJson(parsed);
}

void EmptyJson(nlohmann::json& value) {
  // Scalars hold no members, so the recursion ends at them.
  if (!value.is_array() && !value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) EmptyJson(*it);
  value.clear();
}

Result<std::vector<Value::Map>> DecodeMapList(std::span<const uint8_t> blob) {
  Result<Value> decoded = msgpack::Decode(blob);
  // A decode error is carried over into maps, so that one result stands for both stages: bytes
  // that are not MessagePack, and MessagePack that is not a list of maps.
  Result<std::vector<Value::Map>> maps =
      decoded ? msgpack::ToMapList(std::move(*decoded))
              : Result<std::vector<Value::Map>>(Fail(decoded.error()));
  if (maps) return maps;
  // The byte limit for MessagePack holds for the JSON attempt too; a larger blob keeps the first
  // error.
  if (blob.size() <= msgpack::Limits().max_bytes) {
    std::string_view text(reinterpret_cast<const char*>(blob.data()),
                          blob.size());
    Result<Value> json = FromJsonText(text);
    if (json) {
      Result<std::vector<Value::Map>> from_json =
          msgpack::ToMapList(std::move(*json));
      if (from_json) return from_json;
    }
  }
  return maps;
}

}  // namespace morvix::legacy

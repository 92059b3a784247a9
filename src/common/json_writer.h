// The library's JSON writer. Every JSON text the system produces goes through
// it, so that all of them share one set of rules: object keys of maps in
// ascending byte order, record fields in the order the writer is given them,
// compact or two-space indented text, HTML-safe string escapes, invalid UTF-8
// written as U+FFFD, doubles in their shortest round-trip form (exponent form
// only below 1e-6 and from 1e21 in magnitude), NaN and infinities refused, and
// bytes as padded standard Base64.
#ifndef MORVIX_COMMON_JSON_WRITER_H_
#define MORVIX_COMMON_JSON_WRITER_H_

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/malloc_text.h"
#include "common/time_codec.h"

namespace morvix {

// Appends `s` as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view s);

// Append a number in its shortest round-trip form; NaN and infinities fail
// with "json: unsupported value: NaN" (or "+Inf", "-Inf") and append nothing.
Status AppendJsonDouble(std::string& out, double v);
Status AppendJsonFloat(std::string& out, float v);

// Appends `value`. With `indent`, nested lines are indented by two spaces per
// level, starting from `depth` levels (the depth at which `value` sits).
Status AppendJson(std::string& out, const nlohmann::json& value,
                  bool indent = false, int depth = 0);

// The JSON text of `value`, compact or two-space indented.
Result<std::string> ToJson(const nlohmann::json& value, bool indent = false);

// Builds one JSON text value by value, for records whose fields are written
// in their declared order:
//
//   JsonWriter w;
//   w.BeginObject().Key("id").Int(7).Key("name").String(name).EndObject();
//   MORVIX_TRY(std::move(w).Finish());
//
// Calls must nest properly (a Key before each value inside an object); the
// first failing value (a NaN, invalid raw JSON) makes Finish fail. `Text`
// is the string type written into: std::string (JsonWriter) or MallocText
// (MallocJsonWriter, for a text handed to a C caller as it stands).
template <typename Text>
class BasicJsonWriter {
 public:
  explicit BasicJsonWriter(bool indent = false) : indent_(indent) {}

  BasicJsonWriter& BeginObject();
  BasicJsonWriter& EndObject();
  BasicJsonWriter& BeginArray();
  BasicJsonWriter& EndArray();
  BasicJsonWriter& Key(std::string_view key);

  BasicJsonWriter& String(std::string_view v);
  BasicJsonWriter& Int(int64_t v);
  BasicJsonWriter& Uint(uint64_t v);
  BasicJsonWriter& Double(double v);
  // A single-precision value in its own shortest form.
  BasicJsonWriter& Float(float v);
  BasicJsonWriter& Bool(bool v);
  BasicJsonWriter& Null();
  // Padded standard Base64 text.
  BasicJsonWriter& Bytes(std::span<const uint8_t> v);
  // An RFC 3339 text with up to nine fraction digits.
  BasicJsonWriter& Timestamp(const Time& t);
  BasicJsonWriter& Value(const nlohmann::json& v);
  // A JSON text written as it stands apart from spacing: it is checked,
  // compacted or re-indented, and its strings made HTML-safe.
  BasicJsonWriter& Raw(std::string_view json_text);

  // Makes room for `bytes` of text in all.
  void Reserve(size_t bytes);
  bool ok() const { return !error_.has_value(); }
  // The text, or the first error met.
  Result<Text> Finish() &&;

 private:
  struct Level {
    bool object;
    int count;
  };

  void BeforeValue();
  void Open(char bracket, bool object);
  void Close(char bracket);
  void Record(Status status);

  Text out_;
  bool indent_;
  bool after_key_ = false;
  std::vector<Level> stack_;
  std::optional<Error> error_;
};

extern template class BasicJsonWriter<std::string>;
extern template class BasicJsonWriter<MallocText>;
using JsonWriter = BasicJsonWriter<std::string>;
using MallocJsonWriter = BasicJsonWriter<MallocText>;

}  // namespace morvix

#endif  // MORVIX_COMMON_JSON_WRITER_H_

// Content parts as the host writes and reads them: a JSON array whose
// texts are text parts and whose numbers are child references.
#include "capi/content_parts_json.h"

#include <cmath>

#include "common/json_reader.h"
#include "common/json_writer.h"

namespace morvix::capi {
namespace {

// A JSON number as a child index: read as a double, as every number of the
// host's JSON is, with the fraction dropped towards zero. Numbers outside the
// 64-bit range are refused rather than narrowed.
std::optional<int64_t> ChildIndex(const nlohmann::json& v) {
  const double d = std::trunc(v.get<double>());
  if (!std::isfinite(d) || d < -9.2233720368547758e18 ||
      d >= 9.2233720368547758e18) {
    return std::nullopt;
  }
  return static_cast<int64_t>(d);
}

}  // namespace

Result<std::string> ContentPartsJson(
    const std::vector<model::ContentPart>& parts) {
  auto text = JsonArrayText(parts, [](JsonWriter& w, const auto& part) {
    if (part.ContentIdx.has_value()) {
      w.Int(*part.ContentIdx);
    } else {
      w.String(part.Content);
    }
  });
  if (!text)
    return Fail(Wrap("failed to serialize content parts", text.error()));
  return text;
}

Result<std::vector<model::ContentPart>> ParseContentParts(const char* json) {
  std::vector<model::ContentPart> parts;
  if (json == nullptr) return parts;
  auto parsed = ParseJson(json);
  if (!parsed)
    return Fail(Wrap("failed to parse content parts JSON", parsed.error()));
  if (!parsed->is_array()) {
    return Fail(
        Wrap("failed to parse content parts JSON",
             Errorf("json: cannot read {} as an array", parsed->type_name())));
  }
  for (size_t i = 0; i < parsed->size(); ++i) {
    const auto& element = (*parsed)[i];
    model::ContentPart part;
    part.Position = static_cast<int64_t>(i);
    if (element.is_string()) {
      part.Content = element.get<std::string>();
    } else if (element.is_number()) {
      part.ContentIdx = ChildIndex(element);
      if (!part.ContentIdx.has_value()) {
        return Fail(
            Errorf("content part index at index {} is out of range", i));
      }
    } else {
      return Fail(Errorf(
          "invalid content part type at index {}: expected string or number",
          i));
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace morvix::capi

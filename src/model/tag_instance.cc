/*
 * Derives a tag group's joined text from its nodes and its data object from the first tag row,
 * working both out anew on each call.
 */
#include "model/tag_instance.h"

#include <nlohmann/json.hpp>

#include "common/json_reader.h"

namespace morvix::model {

std::string TagInstance::GetValue() const {
  std::string out;
  for (const ContentNodePtr& node : Nodes) {
    if (node == nullptr) continue;
    Result<std::string> text = node->GetAllContent(" ", /*trim=*/true);
    if (!text.has_value() || text->empty()) continue;
    // Added only once `out` holds text, so skipped nodes leave no leading or doubled space.
    if (!out.empty()) out.push_back(' ');
    out += *text;
  }
  return out;
}

JsonValue TagInstance::GetData() const {
  if (!Tag.Data.has_value() || Tag.Data->empty()) {
    return nlohmann::json::object();
  }
  Result<nlohmann::json> decoded = ParseJson(std::string_view(
      reinterpret_cast<const char*>(Tag.Data->data()), Tag.Data->size()));
  if (!decoded.has_value() || !decoded->is_object()) {
    return nlohmann::json::object();
  }
  return std::move(*decoded);
}

}  // namespace morvix::model

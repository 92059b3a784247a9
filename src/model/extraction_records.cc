/*
 * Builds taxon wrappers, resolves the parent path of tagged node groups and picks values out of
 * extracted JSON. Select accepts one object or an array of row objects and gathers node ids
 * through AppendIntegerIds; other shapes give an empty helper.
 */
#include "model/extraction_records.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace morvix::model {
namespace {

// Appends the integer items of `entry` when it is a list; floating-point
// numbers and other items are skipped.
void AppendIntegerIds(const JsonValue& entry, std::vector<int64_t>& ids) {
  if (!entry.is_array()) return;
  for (const JsonValue& item : entry) {
    // The library counts unsigned numbers as integers too, so they are excluded here and
    // range-checked below: 9223372036854775808 does not fit int64_t and is skipped.
    if (item.is_number_integer() && !item.is_number_unsigned()) {
      ids.push_back(item.get<int64_t>());
    } else if (item.is_number_unsigned() &&
               item.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
      ids.push_back(static_cast<int64_t>(item.get<uint64_t>()));
    }
  }
}

}  // namespace

std::shared_ptr<EnrichedTaxon> NewEnrichedTaxon(
    std::shared_ptr<Taxon> taxon, std::shared_ptr<const Taxonomy> taxonomy) {
  auto enriched = std::make_shared<EnrichedTaxon>();
  // The paths are copied before `taxon` is moved away; a null taxon leaves both empty.
  if (taxon != nullptr) {
    enriched->Path = taxon->Path;
    enriched->GroupPath = taxon->Path;
  }
  enriched->Taxon = std::move(taxon);
  enriched->Taxonomy = std::move(taxonomy);
  return enriched;
}

std::string TaggedNodeGroup::GetParentPathBelow(std::string_view above) const {
  // ParentUuid wins over ParentPath: "a" above and uuid "u" give "a/u".
  if (!ParentUuid.empty()) {
    return above.empty() ? ParentUuid : std::string(above) + "/" + ParentUuid;
  }
  if (!ParentPath.empty()) return ParentPath;
  return std::string(above);
}

void ExternalHelper::SetValue(OptionalJsonValue value) {
  Value = std::move(value);
}

ExternalHelper ExternalHelper::Select(const JsonValue* element) const {
  ExternalHelper out;
  if (element == nullptr) return out;
  if (element->is_object()) {
    if (auto text = element->find("normalized_text"); text != element->end()) {
      out.Value = *text;
    }
    if (auto ids = element->find("node_uuid_list"); ids != element->end()) {
      AppendIntegerIds(*ids, out.NodeUUIDs);
    }
    return out;
  }
  if (!element->is_array()) return out;
  for (const JsonValue& row : *element) {
    if (!row.is_object()) continue;
    if (auto text = row.find("normalized_text"); text != row.end()) {
      // The first text found is kept whatever its type; later ones are joined with a space only
      // when both are strings. "x", 5, "y" gives "x y", while 5, "x" stays 5.
      if (!out.Value.has_value()) {
        out.Value = *text;
      } else if (out.Value->is_string() && text->is_string()) {
        out.Value = JsonValue(out.Value->get<std::string>() + " " +
                              text->get<std::string>());
      }
    }
    if (auto ids = row.find("node_uuid_list"); ids != row.end()) {
      AppendIntegerIds(*ids, out.NodeUUIDs);
    }
  }
  return out;
}

}  // namespace morvix::model

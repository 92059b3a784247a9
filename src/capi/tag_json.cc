/*
 * Converts between tag model objects and the JSON text exchanged at the C interface. The parsers
 * turn host text into a JSON tree, check its shape and build model values, and a failure carries a
 * context prefix. The writers go the other way and prefix a failed serialization in the same
 * manner. Tag records are streamed through JsonWriter, so their keys keep the order of the calls,
 * while the other outputs are built as nlohmann objects, which sort their keys. Nothing is kept
 * between calls.
 */
#include "capi/tag_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "capi/json_fields.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "model/tag_instance.h"
#include "storage/converters.h"

namespace morvix::capi {
namespace {

using nlohmann::json;

// The tag map: the tag data map with the tag's name, and its positions
// under "startPos" and "endPos".
json TagMap(const model::Tag& tag) {
  json map = model::TagDataMap(tag);
  // Assigned after TagDataMap has filled the map, so the tag's own name replaces a "name" key
  // already there.
  map["name"] = tag.Name;
  for (auto [from, to] : {std::pair{"start", "startPos"}, {"end", "endPos"}}) {
    if (auto it = map.find(from); it != map.end()) {
      // The value is moved out before the erase, which destroys the element `it` refers to. A tag
      // without a position gets no key at all, not a null.
      json value = std::move(*it);
      map.erase(from);
      map[to] = std::move(value);
    }
  }
  return map;
}

// The order of the calls is the order of the fields in the output. Fields differ in when they are
// left out: an id of 0 and an empty value, status or ownerUri are omitted, while confidence, note
// and the group uuids are written whenever they are set, even if zero or empty. "name" and "uuid"
// appear in each record.
void WriteTagRecord(JsonWriter& w, const model::Tag& tag) {
  w.BeginObject();
  if (tag.ID != 0) w.Key("id").Int(tag.ID);
  w.Key("name").String(tag.Name);
  // The dereference relies on TextOf giving empty text for an unset value.
  if (!model::TextOf(tag.TagValue).empty())
    w.Key("value").String(*tag.TagValue);
  if (tag.StartPos.has_value()) w.Key("startPos").Int(*tag.StartPos);
  if (tag.EndPos.has_value()) w.Key("endPos").Int(*tag.EndPos);
  w.Key("uuid").String(model::TextOf(tag.Uuid));
  if (tag.Data.has_value() && !tag.Data->empty())
    w.Key("data").Bytes(*tag.Data);
  if (tag.Confidence.has_value()) w.Key("confidence").Double(*tag.Confidence);
  if (tag.GroupUuid.has_value()) w.Key("groupUuid").String(*tag.GroupUuid);
  if (tag.ParentGroupUuid.has_value()) {
    w.Key("parentGroupUuid").String(*tag.ParentGroupUuid);
  }
  if (tag.CellIndex.has_value()) w.Key("cellIndex").Int(*tag.CellIndex);
  if (tag.Idx.has_value()) w.Key("index").Int(*tag.Idx);
  if (tag.Note.has_value()) w.Key("note").String(*tag.Note);
  if (!model::TextOf(tag.Status).empty()) w.Key("status").String(*tag.Status);
  if (!model::TextOf(tag.OwnerUri).empty()) {
    w.Key("ownerUri").String(*tag.OwnerUri);
  }
  // Unset and 0 both leave the key out, so a reader finds true or nothing, not false.
  if (tag.IsDirty.value_or(0) != 0) w.Key("isDirty").Bool(true);
  w.EndObject();
}

// Shared by the single and the list form, so both give the same five keys. An instance without
// handles gets an empty array, not null.
json InstanceObject(const model::TagInstance& instance,
                    const std::vector<uint64_t>& handles) {
  return json{{"tagName", instance.Tag.Name},
              {"tagUuid", model::TextOf(instance.Tag.Uuid)},
              {"value", instance.GetValue()},
              {"data", instance.GetData()},
              {"nodeHandles", handles}};
}

}  // namespace

Result<model::TagOptionsWithFixedPosition> ParseTagNodeOptions(
    const char* text) {
  if (text == nullptr) return model::TagOptionsWithFixedPosition{};
  json options = MORVIX_TRY_WRAP(ParseJson(text), "invalid tag options JSON");
  // A JSON null passes along with objects and goes on to the model parser; arrays, strings,
  // numbers and booleans are refused.
  if (!options.is_object() && !options.is_null()) {
    return Fail(Wrap("invalid tag options JSON",
                     CannotUnmarshal(options, "the tag options")));
  }
  // The host's numbers are read as doubles.
  storage::JsonNumbersToDoubles(options);
  // A number that does not fit its field is refused, not dropped.
  MORVIX_TRY_WRAP(model::CheckTagOptionNumbers(options),
                  "invalid tag options JSON");
  return model::ParseTagOptionsWithFixedPosition(options);
}

// Only "name" is enforced. An optional field of the wrong type is ignored, not refused:
// {"name":"a","value":5} gives a tag with no value.
Result<model::Tag> ParseTagObject(const char* text) {
  json object =
      MORVIX_TRY_WRAP(ParseHostJson(text), "failed to parse tag JSON");
  if (!object.is_object()) {
    return Fail(
        Wrap("failed to parse tag JSON", CannotUnmarshal(object, "the tag")));
  }
  auto name = object.find("name");
  if (name == object.end() || !name->is_string()) {
    return Fail("tag JSON missing required 'name' field");
  }
  model::Tag tag{.Name = name->get<std::string>()};
  if (auto v = object.find("value"); v != object.end() && v->is_string()) {
    tag.TagValue = v->get<std::string>();
  }
  if (auto c = object.find("confidence"); c != object.end() && c->is_number()) {
    tag.Confidence = c->get<double>();
  }
  // The key is "group_uuid" here and in TagNameEntriesJson, but "groupUuid" in tag records, so a
  // record passed back in would lose its group.
  if (auto g = object.find("group_uuid"); g != object.end() && g->is_string()) {
    tag.GroupUuid = g->get<std::string>();
  }
  return tag;
}

// There is no shape check: a scalar, list or object is equally acceptable as tag data.
Status UpdateNodeTagFromJson(model::ContentNode& node, std::string_view name,
                             const char* value_json) {
  json value = MORVIX_TRY_WRAP(ParseHostJson(value_json),
                               "failed to parse tag value JSON");
  storage::JsonNumbersToDoubles(value);
  return node.UpdateTag(name, value);
}

// All or nothing: the first element that is not a handle fails the whole list. Order and
// duplicates are kept.
Result<std::vector<uint64_t>> ParseHandleList(const char* text) {
  constexpr char kContext[] = "failed to parse node handles JSON";
  json list = MORVIX_TRY_WRAP(ParseHostJson(text), kContext);
  if (!list.is_array()) {
    return Fail(
        Wrap(kContext, CannotUnmarshal(list, "a list of node handles")));
  }
  std::vector<uint64_t> handles;
  handles.reserve(list.size());
  for (const json& element : list) {
    if (element.is_number_unsigned()) {
      handles.push_back(element.get<uint64_t>());
      continue;
    }
    // A host may send whole numbers as floats: 7.0 is taken as handle 7, while 7.5 is refused. A
    // negative integer is neither unsigned nor float, so it reaches the error below.
    const bool whole =
        element.is_number_float() &&
        std::trunc(element.get<double>()) == element.get<double>();
    // The bound is 2^64 as a double. It must stay exclusive, since casting a double of that size
    // or more to uint64_t is undefined.
    if (whole && element.get<double>() >= 0 &&
        element.get<double>() < 1.8446744073709552e19) {
      handles.push_back(static_cast<uint64_t>(element.get<double>()));
      continue;
    }
    return Fail(Wrap(kContext, Errorf("json: cannot unmarshal {} into a node "
                                      "handle",
                                      element.dump())));
  }
  return handles;
}

Result<std::string> TagRecordsJson(const model::TagList& tags) {
  JsonWriter w;
  w.BeginArray();
  for (const model::Tag& tag : tags) WriteTagRecord(w, tag);
  w.EndArray();
  return WrapError(std::move(w).Finish(), "failed to marshal tags to JSON");
}

Result<std::string> TagRecordJson(const model::Tag& tag) {
  JsonWriter w;
  WriteTagRecord(w, tag);
  return WrapError(std::move(w).Finish(), "failed to marshal tag to JSON");
}

Result<std::string> TagMapsJson(const model::TagList& tags) {
  // Starts as an explicit array because a default json is null; no tags must give [].
  json list = json::array();
  for (const model::Tag& tag : tags) list.push_back(TagMap(tag));
  return WrapError(ToJson(list), "failed to marshal tags");
}

Result<std::string> TagNameEntriesJson(const model::TagList& tags) {
  json list = json::array();
  for (const model::Tag& tag : tags) {
    // "value" is present even when the tag has none, as empty text; confidence and group appear
    // only when set.
    json entry{{"name", tag.Name}, {"value", model::TextOf(tag.TagValue)}};
    if (tag.Confidence.has_value()) entry["confidence"] = *tag.Confidence;
    if (tag.GroupUuid.has_value()) entry["group_uuid"] = *tag.GroupUuid;
    list.push_back(std::move(entry));
  }
  return WrapError(ToJson(list), "failed to marshal tags");
}

Result<std::string> TaggedNodesJson(const model::ContentNodeList& nodes) {
  json list = json::array();
  for (const model::ContentNodePtr& node : nodes) {
    json entry{{"id", node->GetID()},
               {"uuid", node->GetUuid()},
               {"type", node->GetNodeType()},
               {"content", node->GetContent()}};
    if (auto index = node->GetIndex(); index.has_value()) {
      entry["index"] = *index;
    }
    list.push_back(std::move(entry));
  }
  return WrapError(ToJson(list), "failed to marshal tagged nodes");
}

Result<std::string> TagInstanceJson(const model::TagInstance& instance,
                                    const std::vector<uint64_t>& handles) {
  return WrapError(ToJson(InstanceObject(instance, handles)),
                   "failed to marshal tag instance");
}

Result<std::string> TagInstancesJson(
    const std::vector<model::TagInstance>& instances,
    const std::vector<std::vector<uint64_t>>& handles) {
  json list = json::array();
  // The two lists run in parallel: handles[i] belongs to instances[i]. The caller must pass at
  // least as many handle lists as instances, as the index is not checked.
  for (size_t i = 0; i < instances.size(); ++i) {
    list.push_back(InstanceObject(instances[i], handles[i]));
  }
  return WrapError(ToJson(list), "failed to marshal tag instances");
}

}  // namespace morvix::capi

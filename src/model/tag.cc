/*
 * Converts between loosely typed JSON and the typed tag row. Option maps go through the
 * ParseTagOptions functions, whose member readers give nothing for a missing or unsuitable value,
 * and ApplyTagOptions then lays the result over a tag, such as one from NewTag. Parsing drops a
 * number outside the range without an error, so a caller that wants one runs CheckTagOptionNumbers
 * on the raw map. TagDataMap and TagValueText go the other way, to JSON and to text. Nothing is
 * kept between calls.
 */
#include "model/tag.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/uuid.h"

namespace morvix::model {
namespace {

using nlohmann::json;

// The pointer leads into `map` and is good only while `map` lives unchanged. A member holding JSON
// null is found too, so callers still check the kind.
const json* Member(const json& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

std::optional<std::string> TextMember(const json& map, const char* key) {
  const json* v = Member(map, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A number as a 64-bit integer, a fraction dropped towards zero; nothing for
// another kind or a number outside the range.
std::optional<int64_t> WholeNumber(const json& v) {
  // is_number_integer also holds for unsigned numbers; without the second test, one above the
  // int64 maximum would wrap to a negative value here.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<int64_t>(u);
  }
  if (!v.is_number_float()) return std::nullopt;
  const double d = std::trunc(v.get<double>());
  // Both literals round to 2^63 exactly. -2^63 fits an int64 and passes, 2^63 does not and is
  // refused; casting a double outside the range would be undefined. -2.7 has become -2 by now.
  if (!std::isfinite(d) || d < -9.2233720368547758e18 ||
      d >= 9.2233720368547758e18) {
    return std::nullopt;
  }
  return static_cast<int64_t>(d);
}

std::optional<int64_t> WholeMember(const json& map, const char* key) {
  const json* v = Member(map, key);
  if (v == nullptr) return std::nullopt;
  return WholeNumber(*v);
}

// Half a pair counts as no pair, so it cannot displace a full pair read under the other spelling.
// The order of start and end is not checked.
std::optional<std::pair<int64_t, int64_t>> PositionMember(const json& map,
                                                          const char* start,
                                                          const char* end) {
  std::optional<int64_t> s = WholeMember(map, start);
  std::optional<int64_t> e = WholeMember(map, end);
  if (!s.has_value() || !e.has_value()) return std::nullopt;
  return std::make_pair(*s, *e);
}

std::optional<db::Bytes> DataMember(const json& map) {
  const json* v = Member(map, "data");
  if (v == nullptr) return std::nullopt;
  if (v->is_binary()) {
    const auto& bin = v->get_binary();
    return db::Bytes(bin.begin(), bin.end());
  }
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    return db::Bytes(s.begin(), s.end());
  }
  // Stored as JSON text, which TagDataMap parses back into an object. A map that cannot be written
  // counts as no data.
  if (v->is_object()) {
    Result<std::string> text = ToJson(*v);
    if (!text.has_value()) return std::nullopt;
    return db::Bytes(text->begin(), text->end());
  }
  return std::nullopt;
}

// Sets `field` when the member is present, so that a later spelling wins.
template <typename T>
void Take(std::optional<T>& field, std::optional<T> value) {
  if (value.has_value()) field = std::move(value);
}

// Shortest round-trip digits of `v`, in plain or exponent form as %g chooses
// them (exponent form below 1e-4 and from 1e6 in magnitude).
std::string ShortestG(double v) {
  // 64 bytes are ample: the shortest scientific form of a double takes at most 24 characters, and
  // the fixed form is written only for exponents -4 to 5. 1234.5 first gives 1.2345e+03, and its
  // exponent 3 selects the fixed form 1234.5; 1e6 stays 1e+06.
  char buf[64];
  auto sci =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string text(buf, sci.ptr);
  const size_t e = text.find('e');
  if (e == std::string::npos) return text;  // inf or nan
  const int exponent = std::stoi(text.substr(e + 1));
  if (exponent < -4 || exponent >= 6) return text;
  auto fixed =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

// The keys of the tag options whose numbers become 64-bit integers.
constexpr const char* kWholeNumberKeys[] = {
    "index",  "cellIndex", "cell_index", "startPos",
    "endPos", "start_pos", "end_pos"};

// Fails for a number that WholeNumber cannot take, naming `key`.
Status CheckWholeNumber(const json& v, std::string_view key) {
  if (!v.is_number() || WholeNumber(v).has_value()) return {};
  std::string text = ToJson(v).value_or(v.dump());
  return Fail(Errorf(
      "json: cannot unmarshal number {} into field \"{}\" of type int64",
      text, key));
}

}  // namespace

// Stops at the first bad number, in the order of kWholeNumberKeys and with "fixed_position" last,
// so one error is reported even when several numbers are out of range.
Status CheckTagOptionNumbers(const JsonValue& options) {
  if (!options.is_object()) return {};
  for (const char* key : kWholeNumberKeys) {
    if (const json* v = Member(options, key)) {
      MORVIX_TRY(CheckWholeNumber(*v, key));
    }
  }
  if (const json* range = Member(options, "fixed_position");
      range != nullptr && range->is_array()) {
    // A list of one element is checked as well, though the parser takes a range only from two;
    // elements after the second are ignored.
    for (size_t i = 0; i < range->size() && i < 2; ++i) {
      MORVIX_TRY(CheckWholeNumber((*range)[i], "fixed_position"));
    }
  }
  return {};
}

// An absent option leaves the tag's field as it was, so the uuids NewTag made survive unless the
// options carry their own. Name and ID are not touched.
void ApplyTagOptions(const TagOptions& o, Tag& tag) {
  if (o.Value.has_value()) tag.TagValue = o.Value;
  if (o.Confidence.has_value()) tag.Confidence = o.Confidence;
  if (o.Uuid.has_value()) tag.Uuid = o.Uuid;
  if (o.GroupUuid.has_value()) tag.GroupUuid = o.GroupUuid;
  if (o.ParentGroupUuid.has_value()) tag.ParentGroupUuid = o.ParentGroupUuid;
  if (o.Note.has_value()) tag.Note = o.Note;
  if (o.Status.has_value()) tag.Status = o.Status;
  if (o.OwnerUri.has_value()) tag.OwnerUri = o.OwnerUri;
  if (o.Index.has_value()) tag.Idx = o.Index;
  if (o.CellIndex.has_value()) tag.CellIndex = o.CellIndex;
  if (o.Position.has_value()) {
    tag.StartPos = o.Position->first;
    tag.EndPos = o.Position->second;
  }
  if (o.Data.has_value()) tag.Data = o.Data;
}

TagOptions ParseTagOptions(const JsonValue& map) {
  TagOptions o;
  if (!map.is_object()) return o;
  o.Value = TextMember(map, "value");
  if (const json* c = Member(map, "confidence");
      c != nullptr && c->is_number_float()) {
    o.Confidence = c->get<double>();
  }
  o.Uuid = TextMember(map, "uuid");
  // The order of each two calls decides which spelling wins. With "groupUUID" "a" and "group_uuid"
  // "b" the result is "b"; were "group_uuid" the number 5, "a" would stay.
  Take(o.GroupUuid, TextMember(map, "groupUUID"));
  Take(o.GroupUuid, TextMember(map, "group_uuid"));
  Take(o.ParentGroupUuid, TextMember(map, "parentGroupUUID"));
  Take(o.ParentGroupUuid, TextMember(map, "parent_group_uuid"));
  o.Note = TextMember(map, "note");
  o.Status = TextMember(map, "status");
  Take(o.OwnerUri, TextMember(map, "ownerURI"));
  Take(o.OwnerUri, TextMember(map, "owner_uri"));
  o.Index = WholeMember(map, "index");
  Take(o.CellIndex, WholeMember(map, "cellIndex"));
  Take(o.CellIndex, WholeMember(map, "cell_index"));
  // The spellings do not mix: "startPos" with "end_pos" sets no position.
  Take(o.Position, PositionMember(map, "startPos", "endPos"));
  Take(o.Position, PositionMember(map, "start_pos", "end_pos"));
  o.Data = DataMember(map);
  return o;
}

TagOptionsWithFixedPosition ParseTagOptionsWithFixedPosition(
    const JsonValue& map) {
  TagOptionsWithFixedPosition out{.Options = ParseTagOptions(map)};
  if (!map.is_object()) return out;
  if (const json* range = Member(map, "fixed_position");
      range != nullptr && range->is_array() && range->size() >= 2) {
    std::optional<int64_t> start = WholeNumber((*range)[0]);
    std::optional<int64_t> end = WholeNumber((*range)[1]);
    // Both offsets are set or neither, so HasFixedPosition never stands beside half a range. [3.9,
    // 10] gives 3 and 10. Options.Position is independent of this range.
    if (start.has_value() && end.has_value()) {
      out.FixedPosition.HasFixedPosition = true;
      out.FixedPosition.StartPos = *start;
      out.FixedPosition.EndPos = *end;
    }
  }
  if (const json* sort = Member(map, "sort_by_bbox");
      sort != nullptr && sort->is_boolean()) {
    out.FixedPosition.SortByBbox = sort->get<bool>();
  }
  return out;
}

Result<Tag> NewTag(std::string name, std::string value) {
  Tag tag;
  tag.Name = std::move(name);
  tag.TagValue = std::move(value);
  tag.Uuid = MORVIX_TRY(NewUuidV4());
  tag.GroupUuid = MORVIX_TRY(NewUuidV4());
  return tag;
}

// The keys differ from those ParseTagOptions reads ("start" against "startPos", "groupUuid"
// against "groupUUID"), so feeding this map back as options would lose those fields.
JsonValue TagDataMap(const Tag& tag) {
  json map = json::object();
  map["uuid"] = TextOf(tag.Uuid);
  // TextOf is empty for an absent text too, so the dereference is reached only when a value is
  // set.
  if (!TextOf(tag.TagValue).empty()) map["value"] = *tag.TagValue;
  if (tag.StartPos.has_value()) map["start"] = *tag.StartPos;
  if (tag.EndPos.has_value()) map["end"] = *tag.EndPos;
  if (tag.Confidence.has_value()) map["confidence"] = *tag.Confidence;
  if (tag.GroupUuid.has_value()) map["groupUuid"] = *tag.GroupUuid;
  if (tag.ParentGroupUuid.has_value()) {
    map["parentGroupUuid"] = *tag.ParentGroupUuid;
  }
  if (tag.CellIndex.has_value()) map["cellIndex"] = *tag.CellIndex;
  if (tag.Idx.has_value()) map["index"] = *tag.Idx;
  if (tag.Note.has_value()) map["note"] = *tag.Note;
  if (!TextOf(tag.Status).empty()) map["status"] = *tag.Status;
  if (!TextOf(tag.OwnerUri).empty()) map["ownerUri"] = *tag.OwnerUri;
  if (tag.Data.has_value() && !tag.Data->empty()) {
    const std::string_view text(reinterpret_cast<const char*>(tag.Data->data()),
                                tag.Data->size());
    // Data that happens to be valid JSON changes its kind: the bytes 12 become the number 12,
    // while abc stays a text.
    Result<json> decoded = ParseJson(text);
    map["data"] =
        decoded.has_value() ? std::move(*decoded) : json(std::string(text));
  }
  return map;
}

std::string TagValueText(const JsonValue& value) {
  switch (value.type()) {
    case json::value_t::null:
      return std::string();
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    // The kind of number matters: the double 1500000.0 gives 1.5e+06, the integer 1500000 gives
    // 1500000.
    case json::value_t::number_float:
      return ShortestG(value.get<double>());
    // A value the JSON writer fails on gives an empty text, the same as null.
    default:
      return ToJson(value).value_or(std::string());
  }
}

}  // namespace morvix::model

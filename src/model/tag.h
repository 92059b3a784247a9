// A tag: a named, valued mark on content, stored in the tag table and linked
// to one or more content nodes; the options a new tag takes; and the forms in
// which tags reach other records (the tag data map of the "tag:<name>"
// feature, a value's text form).
#ifndef MORVIX_MODEL_TAG_H_
#define MORVIX_MODEL_TAG_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "db/rows/feature_tag_box.h"
#include "model/values.h"

namespace morvix::model {

// A tag as stored: the row of the tag table, `ID` 0 until it is stored.
// `TagValue`, `Uuid`, `Status` and `OwnerUri` mean "none" when absent or
// empty; `GroupUuid`, `ParentGroupUuid` and `Note` are absent when unset.
// Empty texts and empty data are stored as NULL, `IsDirty` as 0 or 1.
using Tag = db::ContentNodeTag;
using TagList = std::vector<Tag>;

// The text of an optional text field: empty when absent.
inline const std::string& TextOf(const std::optional<std::string>& text) {
  static const std::string kEmpty;
  return text.has_value() ? *text : kEmpty;
}

// What a new tag takes besides its name. Each field that is set is applied,
// an empty text or 0 included.
struct TagOptions {
  std::optional<std::string> Value;
  std::optional<double> Confidence;
  std::optional<std::string> Uuid;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> ParentGroupUuid;
  std::optional<std::string> Note;
  std::optional<std::string> Status;
  std::optional<std::string> OwnerUri;
  std::optional<int64_t> Index;
  std::optional<int64_t> CellIndex;
  // Start and end position.
  std::optional<std::pair<int64_t, int64_t>> Position;
  std::optional<db::Bytes> Data;

  friend bool operator==(const TagOptions&, const TagOptions&) = default;
};

void ApplyTagOptions(const TagOptions& options, Tag& tag);

// Tagging those children of a node whose text lies in a byte range of the
// children's joined text (see ContentNode::TagChildrenByFixedPosition).
struct FixedPositionTagOptions {
  bool HasFixedPosition = false;
  // First byte offset, included, and end offset, excluded.
  int64_t StartPos = 0;
  int64_t EndPos = 0;
  // Put the children into reading order by their boxes first.
  bool SortByBbox = false;
};

// Reads tag options from a key/value map (anything else gives none). Keys:
// "value", "confidence" (a double; an integer is not taken), "uuid",
// "groupUUID" then "group_uuid", "parentGroupUUID" then
// "parent_group_uuid", "note", "status", "ownerURI" then "owner_uri",
// "index", "cellIndex" then "cell_index" (numbers, fractions dropped),
// "startPos" with "endPos" then "start_pos" with "end_pos" (both of a pair),
// "data" (bytes, a text's bytes or a map's JSON text). Where two spellings
// are given the second wins. A value of another kind, or a number outside
// the 64-bit range, is skipped.
TagOptions ParseTagOptions(const JsonValue& options);

// Fails when a number given for one of the whole-number options ("index",
// "cellIndex", "cell_index", "startPos", "endPos", "start_pos", "end_pos",
// the first two elements of "fixed_position") lies outside the 64-bit range
// once its fraction is dropped, naming the key: `json: cannot unmarshal
// number <n> into field "<key>" of type int64`. Values of other kinds are
// left to the parsers, which skip them.
Status CheckTagOptionNumbers(const JsonValue& options);

struct TagOptionsWithFixedPosition {
  TagOptions Options;
  FixedPositionTagOptions FixedPosition;
};
// As ParseTagOptions, plus "fixed_position" (a list whose first two elements
// are numbers, fractions dropped) and "sort_by_bbox" (a boolean).
TagOptionsWithFixedPosition ParseTagOptionsWithFixedPosition(
    const JsonValue& options);

// A new tag of that name and value with a fresh random uuid and a fresh
// random group uuid (v4, canonical text); fails only when the system's
// random source does.
Result<Tag> NewTag(std::string name, std::string value);

// The tag data map, the element of the "tag:<name>" feature: "uuid" always;
// "value", "status", "ownerUri" when not empty; "start", "end",
// "confidence", "groupUuid", "parentGroupUuid", "cellIndex", "index", "note"
// when set; "data" when there is data: its JSON value, or its bytes as text
// when they are not JSON.
JsonValue TagDataMap(const Tag& tag);

// A value given as a tag's value, as text: a text as it is, a boolean as
// "true" or "false", an integer in decimal, a double in its shortest form
// (exponent form, as in 1e+06 or 2.5e-05, below 1e-4 and from 1e6 in
// magnitude), null as "", lists and maps as their JSON text.
std::string TagValueText(const JsonValue& value);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_TAG_H_

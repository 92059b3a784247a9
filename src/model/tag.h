// A tag: a named, valued mark on content, stored in the tag table and linked
// to one or more content nodes.
#ifndef MORVIX_MODEL_TAG_H_
#define MORVIX_MODEL_TAG_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvix::model {

struct Tag {
  uint64_t ID = 0;
  std::string Name;
  // Empty means none (stored as NULL).
  std::string Value;
  std::optional<int64_t> StartPos;
  std::optional<int64_t> EndPos;
  // Empty means none (stored as NULL).
  std::string Uuid;
  // JSON text of free data.
  std::vector<uint8_t> Data;
  std::optional<double> Confidence;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> ParentGroupUuid;
  std::optional<int64_t> CellIndex;
  std::optional<int64_t> Index;
  std::optional<std::string> Note;
  // Empty means none (stored as NULL).
  std::string Status;
  // Empty means none (stored as NULL).
  std::string OwnerURI;
  bool IsDirty = false;
};

// A row of the tag prefix search: a tag's stored columns and one linked node.
struct TagWithNodeRow {
  int64_t ID = 0;
  std::string Name;
  std::optional<std::string> Uuid;
  std::optional<std::string> TagValue;
  std::vector<uint8_t> Data;
  std::optional<double> Confidence;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> ParentGroupUuid;
  std::optional<int64_t> StartPos;
  std::optional<int64_t> EndPos;
  std::optional<int64_t> CellIndex;
  std::optional<int64_t> Idx;
  std::optional<std::string> Note;
  std::optional<std::string> Status;
  std::optional<std::string> OwnerUri;
  std::optional<int64_t> IsDirty;
  int64_t NodeID = 0;
};

// One tag-to-node link.
struct TagWithNodeLink {
  model::Tag Tag;
  int64_t ContentNodeID = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_TAG_H_

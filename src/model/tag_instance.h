// A tag instance: one logical mark that spans several content nodes, made of
// the tag rows of one name that share one uuid, seen as one object with the
// nodes they are linked to.
#ifndef MORVIX_MODEL_TAG_INSTANCE_H_
#define MORVIX_MODEL_TAG_INSTANCE_H_

#include <string>

#include "model/content_node.h"
#include "model/tag.h"
#include "model/values.h"

namespace morvix::model {

struct TagInstance {
  // The first tag row of the group (lowest id).
  model::Tag Tag;
  // The nodes of every row of the group, row by row, each in node id order
  // (a node linked to two rows appears twice).
  ContentNodeList Nodes;
  // The name the instance was read for.
  std::string TagName;

  // The text of the instance: for each node, its own text and its
  // descendants' (GetAllContent with " " and trimming), empty ones and
  // unreadable nodes left out, joined with single spaces. Call it without
  // holding the document's lock.
  std::string GetValue() const;
  // The tag's data as a JSON object; an empty object when there is no data
  // or the data is not a JSON object.
  JsonValue GetData() const;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_TAG_INSTANCE_H_

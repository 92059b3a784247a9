// What a content node belongs to: its document's lock, repositories and
// document, as a node is given them (NodeWiring) and as nodes share them
// once made (NodeLinks). ContentNode names them Wiring and Links.
#ifndef MORVIX_MODEL_NODE_LINKS_H_
#define MORVIX_MODEL_NODE_LINKS_H_

#include <memory>

#include "model/repository_manager.h"

namespace morvix::model {

class Document;
class DocumentLock;

// What a node belongs to. Set once, before the node is shared.
struct NodeWiring {
  std::shared_ptr<DocumentLock> lock;
  RepositoryManagerPtr repos;
  // Empty for a node that carries only the repositories.
  std::weak_ptr<Document> document;
  // The document the node was read through, attached or not (empty for a
  // node never given one). Relatives share it.
  std::weak_ptr<Document> owner;
};

// The wiring as nodes share it; never changed once made. Attaching a node
// to its document replaces its links by others with the same lock.
struct NodeLinks {
  std::shared_ptr<DocumentLock> lock;
  RepositoryManagerPtr repos;
  std::weak_ptr<Document> document;
  std::weak_ptr<Document> owner;
  // Whether the document was there when the links were made.
  bool attached = false;
  // The tree's node repositories only, without the rest of the manager
  // (the gap placeholder of GetNodeAtIndex): tree reads and edits work,
  // while content parts, tags, features and boxes answer as for a node
  // without repositories.
  bool tree_only = false;
  // The links of the node's relatives (no document back-reference), when
  // they differ from these and were made ahead; else made as needed.
  std::shared_ptr<const NodeLinks> relatives;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_NODE_LINKS_H_

// Linking one data object under another.
#ifndef MORVIX_SERVICE_EXTRACTION_TREE_LINKS_H_
#define MORVIX_SERVICE_EXTRACTION_TREE_LINKS_H_

#include <memory>

#include "model/data_object.h"

namespace morvix::service::extraction {

// Makes `child` a child of `parent` (appended once). An object attached
// again under another parent moves: it leaves the previous parent's
// children, so every object is saved once, under its last parent. Linking
// an object under itself or its own descendant is refused.
void AttachDataObject(const std::shared_ptr<model::DataObject>& child,
                      const std::shared_ptr<model::DataObject>& parent);

}  // namespace morvix::service::extraction

#endif  // MORVIX_SERVICE_EXTRACTION_TREE_LINKS_H_

/*
 * Picks the source that a selection reads its nodes from, and reads a node's tags and features
 * through the repositories. The choice is made from the starting node alone. Both reads then
 * follow one pattern: check the repositories, charge the run, read, charge the rows, wrap each
 * record in an adapter.
 */
#include "service/selection/node_source.h"

#include <utility>

#include "model/errors.h"
#include "model/node_annotations.h"
#include "model/node_repositories.h"
#include "model/tag_repository.h"
#include "service/selection/cached_source.h"
#include "service/selection/stored_source.h"

namespace morvix::service {

std::unique_ptr<NodeSource> ChooseNodeSource(model::RepositoryManager* repos,
                                             const model::NodeRecord& start) {
  // Without repositories there is no cache to ask, so the stored source is made with a null
  // pointer, and TagsOf and FeaturesOf then fail on it.
  if (repos != nullptr) {
    if (const model::CachedNodeView* view =
            repos->NodeLabelling().LoadedNodes()) {
      const uint32_t place = view->PlaceOf(start.Row.ID);
      if (place != model::CachedNodeView::kNoPlace) {
        return std::make_unique<CachedSource>(repos, view, place,
                                              start.Row.ID);
      }
    }
  }
  return std::make_unique<StoredSource>(repos, start);
}

Result<std::vector<selector::TagPtr>> NodeSource::TagsOf(int64_t id) {
  if (repos_ == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  std::vector<selector::TagPtr> out;
  if (id == 0) return out;
  // The statement is charged before it runs, so a run already at its limit fails without the read.
  // Rows can be charged only afterwards, when their number is known.
  if (stored_) MORVIX_TRY(Charge(selector::Work::kStatement));
  model::TagList tags = MORVIX_TRY_WRAP(repos_->Tags().FindByContentNodeID(id),
                                        "failed to fetch tags");
  if (stored_) MORVIX_TRY(Charge(selector::Work::kStoredRow, tags.size()));
  out.reserve(tags.size());
  for (model::Tag& tag : tags) {
    out.push_back(std::make_shared<TagAdapter>(std::move(tag)));
  }
  return out;
}

Result<std::vector<selector::FeaturePtr>> NodeSource::FeaturesOf(int64_t id) {
  if (repos_ == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  std::vector<selector::FeaturePtr> out;
  if (id == 0) return out;
  // Features, tags and the box: three statements.
  if (stored_) MORVIX_TRY(Charge(selector::Work::kStatement, 3));
  std::vector<model::Feature> features =
      MORVIX_TRY(model::ReadNodeFeatures(*repos_, id));
  // A stored node with 4 features costs 3 statements and 4 rows here.
  if (stored_) MORVIX_TRY(Charge(selector::Work::kStoredRow, features.size()));
  for (model::Feature& f : features) {
    out.push_back(std::make_shared<FeatureAdapter>(std::move(f)));
  }
  return out;
}

}  // namespace morvix::service

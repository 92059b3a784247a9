#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>

#include "db/connection.h"
#include "db/errors.h"
#include "logging/logger.h"
#include "model/errors.h"
#include "model/repository_manager.h"
#include "service/extraction/engine_impl.h"
#include "service/extraction/node_caches.h"

namespace morvix::service::extraction {

ExtractionEngine::ExtractionEngine(
    std::shared_ptr<model::Document> document,
    std::vector<model::Taxonomy> taxonomies,
    std::shared_ptr<LlmDataConversion> conversion)
    : impl_(std::make_unique<Impl>(std::move(document), std::move(taxonomies),
                                   std::move(conversion))) {}

ExtractionEngine::~ExtractionEngine() = default;

Result<std::vector<DataObjectPtr>> ExtractionEngine::ProcessAndSave() {
  return impl_->ProcessAndSave();
}

std::vector<model::ContentException>
ExtractionEngine::ContentExceptionsSnapshot() const {
  return impl_->ContentExceptionsSnapshot();
}

std::vector<model::DocumentTaxonValidation>
ExtractionEngine::DocumentTaxonValidations() const {
  return impl_->DocumentTaxonValidations();
}

const std::vector<std::shared_ptr<model::Taxonomy>>&
ExtractionEngine::taxonomies() const {
  return impl_->taxonomies();
}

ExtractionEngine::Impl::Impl(std::shared_ptr<model::Document> document,
                             std::vector<model::Taxonomy> taxonomies,
                             std::shared_ptr<LlmDataConversion> conversion)
    : document_ref_(document),
      conversion_(conversion != nullptr
                      ? std::move(conversion)
                      : std::make_shared<DummyLlmDataConversion>()),
      caches_(std::make_unique<Caches>()) {
  if (document == nullptr) {
    logging::Error("ExtractionEngine requires a document");
    std::abort();
  }
  for (model::Taxonomy& taxonomy : taxonomies) {
    // Stored as given by every run: taken before any run fills in paths
    // and defaults.
    taxonomies_as_given_.push_back(std::make_shared<model::Taxonomy>(taxonomy));
    auto shared = std::make_shared<model::Taxonomy>(std::move(taxonomy));
    formula_services_[shared->Ref] =
        std::make_shared<TaxonomyFormulaService>(shared);
    taxonomies_.push_back(std::move(shared));
  }
}

ExtractionEngine::Impl::~Impl() = default;

std::vector<model::ContentException>
ExtractionEngine::Impl::ContentExceptionsSnapshot() const {
  std::lock_guard guard(mu_);
  return content_exceptions_.value_or(std::vector<model::ContentException>{});
}

std::vector<model::DocumentTaxonValidation>
ExtractionEngine::Impl::DocumentTaxonValidations() const {
  std::lock_guard guard(mu_);
  return document_taxon_validations_;
}

const std::vector<model::ContentException>&
ExtractionEngine::Impl::ContentExceptions() {
  if (!content_exceptions_.has_value()) {
    content_exceptions_ = document_->GetContentExceptions();
  }
  return *content_exceptions_;
}

Status ExtractionEngine::Impl::PersistTaxonomies(
    model::RepositoryManager& repos, db::Connection& conn) {
  // Not all-or-nothing: a taxonomy that cannot be stored as given ends the
  // step, and what it deleted and stored before stays.
  Status persisted =
      model::Document::ReplaceTaxonomies(repos, conn, taxonomies_as_given_);
  for (size_t i = 0; i < taxonomies_as_given_.size(); ++i) {
    taxonomies_[i]->ID = taxonomies_as_given_[i]->ID;
  }
  if (!persisted) {
    logging::Warn("Failed to persist taxonomies", "error", persisted.error());
    return persisted;
  }
  logging::Debug("Persisted taxonomies", "count",
                 static_cast<int64_t>(taxonomies_.size()));
  return {};
}

void ExtractionEngine::Impl::BuildTaxonMap(
    const std::shared_ptr<model::Taxonomy>& taxonomy) {
  // Depth first, each taxon before its children, with the chain of the
  // enriched taxons of its ancestors.
  struct Frame {
    model::Taxon* taxon;
    size_t depth;
  };
  std::vector<EnrichedTaxonPtr> chain;
  std::vector<Frame> stack;
  for (auto it = taxonomy->Taxons.rbegin(); it != taxonomy->Taxons.rend();
       ++it) {
    stack.push_back({&*it, 0});
  }
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    chain.resize(frame.depth);
    model::Taxon& taxon = *frame.taxon;
    auto enriched = std::make_shared<model::EnrichedTaxon>();
    enriched->Taxon = std::shared_ptr<model::Taxon>(taxonomy, &taxon);
    enriched->Taxonomy = taxonomy;
    for (const auto& parent : chain)
      enriched->AllParents.push_back(parent->Path);
    if (taxon.Path.empty()) {
      taxon.Path = chain.empty() ? taxon.Name
                                 : chain.back()->Taxon->Path + "/" + taxon.Name;
    }
    enriched->Path = taxon.Path;
    // Set by PlaceInGroups once every taxonomy is in the map.
    enriched->GroupPath = taxon.Path;
    enriched_taxons_.Set(taxon.Path, enriched);
    if (taxon.Group) {
      for (const auto& parent : chain)
        parent->AllChildren.push_back(taxon.Path);
    }
    chain.push_back(enriched);
    for (auto it = taxon.Children.rbegin(); it != taxon.Children.rend(); ++it) {
      stack.push_back({&*it, frame.depth + 1});
    }
  }
}

void ExtractionEngine::Impl::PlaceInGroups() {
  // The group a taxon's values belong to is the one GroupOf walks to, for
  // the sets' keys as for the groups and objects they make: one group uuid
  // makes one group, whatever the taxonomy's top level.
  for (const auto& [path, taxon] : enriched_taxons_) {
    if (taxon != nullptr) taxon->GroupPath = GroupOf(taxon)->Path;
  }
}

EnrichedTaxonPtr ExtractionEngine::Impl::GroupOf(
    const EnrichedTaxonPtr& taxon) const {
  // Each step moves to a strictly shorter path, so the walk ends.
  EnrichedTaxonPtr current = taxon;
  while (current != nullptr) {
    if (current->Taxon != nullptr && current->Taxon->Group) return current;
    const std::string parent = model::GetParentPath(current->Path);
    if (parent.empty()) return current;
    const EnrichedTaxonPtr* found = enriched_taxons_.Find(parent);
    if (found == nullptr || *found == nullptr) return current;
    current = *found;
  }
  return current;
}

const std::vector<HeldField>& ExtractionEngine::Impl::FieldsHeldBy(
    const model::Taxon& taxon) {
  auto [it, inserted] = held_fields_.try_emplace(&taxon);
  if (!inserted) return it->second;
  std::vector<HeldField>& fields = it->second;
  // Pre-order without recursion: a field's own fields are pushed, last
  // first, when it is taken.
  std::vector<HeldField> stack;
  auto push_fields = [&](const model::Taxon& parent,
                         const std::string& prefix) {
    for (auto child = parent.Children.rbegin(); child != parent.Children.rend();
         ++child) {
      if (!child->Group) stack.push_back({&*child, prefix + child->Name});
    }
  };
  push_fields(taxon, "");
  while (!stack.empty()) {
    HeldField field = std::move(stack.back());
    stack.pop_back();
    push_fields(*field.taxon, field.names + "/");
    fields.push_back(std::move(field));
  }
  return fields;
}

Result<std::vector<DataObjectPtr>> ExtractionEngine::Impl::Process() {
  logging::Debug("Starting extraction engine processing");
  logging::Debug("Building taxon map");
  for (const auto& taxonomy : taxonomies_) BuildTaxonMap(taxonomy);
  PlaceInGroups();

  int64_t taxon_count = 0;
  for (const auto& taxonomy : taxonomies_) {
    taxon_count += taxonomy->GetTotalTaxons();
  }
  if (taxon_count == 0) {
    logging::Debug("No taxons found in taxonomies");
    return std::vector<DataObjectPtr>{};
  }
  logging::Debug("Processing taxons", "count", taxon_count);

  logging::Debug("Preloading extraction data into cache");
  Result<model::ContentNodeList> tagged = ReadTaggedNodes();
  if (tagged.has_value()) run_nodes_ = *tagged;

  logging::Debug("Getting ordered tagged nodes");
  const std::vector<TaggedNodeSetPtr> sets =
      MORVIX_TRY_WRAP(OrderedTaggedNodes(std::move(tagged)),
                      "failed to get ordered tagged nodes");
  logging::Debug("Found tagged nodes", "count",
                 static_cast<int64_t>(sets.size()));

  std::vector<model::TaggedNodeGroup> groups = GroupTaggedNodeSets(sets);
  logging::Debug("Created tagged node groups", "count",
                 static_cast<int64_t>(groups.size()));
  for (const auto& group : groups) ProcessGroup(group);

  logging::Debug("Building data object map");
  BuildDataObjectMap();

  logging::Debug("Attaching data objects");
  for (const auto& taxonomy : taxonomies_) {
    for (const model::Taxon& taxon : taxonomy->Taxons) {
      AttachDataObjects(taxon, nullptr);
    }
  }

  std::vector<DataObjectPtr> roots;
  for (const auto& [uuid, object] : data_objects_) {
    if (object->Parent.expired()) roots.push_back(object);
  }
  roots = RemoveEmpty(roots);

  logging::Debug("Filling missing attributes");
  FillMissingAttributes(roots);

  logging::Debug("Evaluating metadata and expressions");
  DataObjectList all = Flatten(roots);
  for (const auto& root : roots) EvaluateMetadataAndExpressions(root, all);

  logging::Debug("Ensuring blank attributes for missing enabled leaf taxons");
  for (const auto& root : roots) EnsureBlankAttributes(root);

  logging::Debug("Processing external data for root groups");
  for (const auto& taxonomy : taxonomies_) {
    model::ExternalDataContext context;
    context.Taxonomy = taxonomy;
    for (const model::Taxon& taxon : taxonomy->Taxons) {
      if (!taxon.Group || taxon.ValuePath != "EXTERNAL") continue;
      logging::Debug("Checking root group taxon", "name", taxon.Name);
      for (auto& object : ResolveExternal(taxon, context)) {
        roots.push_back(std::move(object));
      }
    }
  }

  for (auto& validation : document_->GetValidations()) {
    document_taxon_validations_.push_back(std::move(validation));
  }
  logging::Debug("Processing validations");
  for (const auto& root : roots) HandleTaxonValidations(root);

  logging::Info("Extraction completed", "rootObjects",
                static_cast<int64_t>(roots.size()));
  return roots;
}

Result<std::vector<DataObjectPtr>> ExtractionEngine::Impl::ProcessAndSave() {
  std::lock_guard guard(mu_);
  document_ = document_ref_.lock();
  if (document_ == nullptr || document_->IsClosed()) {
    document_.reset();
    return Fail(model::ErrDocumentClosed);
  }
  // The run stores its results in a transaction of its own, which cannot
  // begin inside the host's; refused before anything is stored.
  if (const std::shared_ptr<db::Connection> conn = document_->GetConnection();
      conn != nullptr && conn->InTransaction()) {
    document_.reset();
    return Fail(model::NewValidationError(
        "commit or roll back the transaction before running an extraction"));
  }
  // The run's hold on the document, and on its nodes, ends with the run.
  struct Release {
    Impl& impl;
    ~Release() {
      impl.document_.reset();
      impl.run_nodes_.clear();
      impl.nodes_by_tag_uuid_.reset();
      impl.tag_uuids_indexed_ = false;
    }
  } release{*this};
  // Each run starts from a clean object map and validation list: objects of
  // an earlier run are neither roots nor parents of this one's.
  data_objects_.Clear();
  objects_by_built_uuid_.clear();
  built_uuids_.clear();
  row_objects_.clear();
  run_objects_.clear();
  attributes_to_fill_.clear();
  held_fields_.clear();
  document_taxon_validations_.clear();

  Result<std::vector<DataObjectPtr>> processed = Process();
  if (!processed) {
    // The taxonomies are stored whatever the run reads, as its first step
    // (a write of their own); nothing else is. A run that could not have
    // the file for its reading stores nothing, and waits no more for it.
    model::RepositoryManagerPtr repos = document_->GetRepos();
    std::shared_ptr<db::Connection> conn = document_->GetConnection();
    if (repos != nullptr && conn != nullptr &&
        !Is(processed.error(), db::ErrBusy)) {
      auto hold = conn->Lock();
      (void)PersistTaxonomies(*repos, *conn);
    }
    return Fail(Wrap("extraction failed", processed.error()));
  }
  std::vector<DataObjectPtr> roots = std::move(*processed);
  MORVIX_TRY(SaveResults(roots));
  logging::Info("ProcessAndSave completed", "rootDataObjects",
                static_cast<int64_t>(roots.size()));
  return roots;
}

}  // namespace morvix::service::extraction

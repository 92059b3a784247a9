// In-memory stand-ins for the repositories the model uses, with switches to
// make single operations fail. Node reads follow the database's orders:
// children by index ascending with absent indexes first (ties by id).
#ifndef MORVIX_TESTS_MODEL_FAKE_REPOSITORIES_H_
#define MORVIX_TESTS_MODEL_FAKE_REPOSITORIES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/content_node.h"
#include "model/document.h"
#include "model/repository_manager.h"

namespace morvix::model {

// Reaches into a document for tests (declared a friend by Document).
class DocumentTestPeer {
 public:
  static void MarkClosed(Document& doc) { doc.closed_.store(true); }
};

namespace fakes {

struct StoredNode {
  uint64_t id = 0;
  std::optional<uint64_t> parent_id;
  uint64_t type_id = 0;
  std::optional<int64_t> index;
  bool is_virtual = false;
  std::optional<double> confidence;
  std::vector<ContentPart> parts;
};

// The tables shared by the fake repositories of one manager.
struct FakeStore {
  std::map<uint64_t, StoredNode> nodes;
  std::map<uint64_t, std::string> types;  // id -> name
  uint64_t next_node_id = 1;
  uint64_t next_type_id = 1;
  std::optional<DocumentMetadata> metadata;

  // Failure switches: the next matching call fails (then the switch resets).
  bool fail_next_update = false;
  bool fail_next_create = false;
  bool fail_metadata_get = false;
  bool fail_metadata_set = false;
  bool fail_preload_tags = false;
  int update_calls = 0;
  int create_calls = 0;
  int metadata_get_calls = 0;
  int metadata_set_calls = 0;
  std::vector<std::string> cache_calls;  // "preload:nodes", "clear:tags", ...
  int64_t tag_count = 0;
  int64_t feature_count = 0;
  size_t content_exception_count = 0;

  // Inserts a row directly (as a crafted file could hold it).
  uint64_t Insert(const std::string& type, std::optional<uint64_t> parent,
                  std::optional<int64_t> index, const std::string& content = "",
                  bool is_virtual = false);
  uint64_t TypeId(const std::string& name);
};

class FakeRepositoryManager;

// Builds a manager over a fresh store (or the given one).
std::shared_ptr<FakeRepositoryManager> NewFakeManager(
    std::shared_ptr<FakeStore> store = nullptr);

class FakeRepositoryManager : public RepositoryManager {
 public:
  explicit FakeRepositoryManager(std::shared_ptr<FakeStore> store);

  const std::shared_ptr<FakeStore>& store() const { return store_; }
  void Wire(std::weak_ptr<RepositoryManager> self);
  // Drops one repository (to test absent repositories).
  void DropMetadata() { metadata_.reset(); }
  void DropContentNodes() { node_.reset(); }
  void DropLabelling() {
    tag_.reset();
    feature_.reset();
    box_.reset();
  }

  std::shared_ptr<AuditRepository> Audit() const override { return nullptr; }
  std::shared_ptr<ContentExceptionRepository> ContentException()
      const override {
    return content_exception_;
  }
  std::shared_ptr<ContentNodeRepository> ContentNode() const override {
    return node_;
  }
  std::shared_ptr<ContentNodeTypeRepository> ContentNodeType() const override {
    return type_;
  }
  std::shared_ptr<db::Connection> DB() const override { return nullptr; }
  std::shared_ptr<DataAttributeRepository> DataAttribute() const override {
    return nullptr;
  }
  std::shared_ptr<DataExceptionRepository> DataException() const override {
    return nullptr;
  }
  std::shared_ptr<DataObjectRepository> DataObject() const override {
    return nullptr;
  }
  std::shared_ptr<DocumentKnowledgeFeatureRepository> DocumentKnowledgeFeature()
      const override {
    return nullptr;
  }
  std::shared_ptr<DocumentTaxonValidationRepository> DocumentTaxonValidation()
      const override {
    return nullptr;
  }
  std::shared_ptr<ExternalDataRepository> ExternalData() const override {
    return nullptr;
  }
  std::shared_ptr<FeatureRepository> Feature() const override {
    return feature_;
  }
  std::shared_ptr<KnowledgeFeatureRepository> KnowledgeFeature()
      const override {
    return nullptr;
  }
  std::shared_ptr<KnowledgeItemRepository> KnowledgeItem() const override {
    return nullptr;
  }
  std::shared_ptr<MetadataRepository> Metadata() const override {
    return metadata_;
  }
  std::shared_ptr<NativeDocumentRepository> NativeDocument() const override {
    return nullptr;
  }
  std::shared_ptr<NoteRepository> Note() const override { return nullptr; }
  std::shared_ptr<ProcessingStepRepository> ProcessingStep() const override {
    return nullptr;
  }
  std::shared_ptr<RectangularBoundingBoxRepository> RectangularBoundingBox()
      const override {
    return box_;
  }
  std::shared_ptr<TagRepository> Tag() const override { return tag_; }
  std::shared_ptr<TaxonomyRepository> Taxonomy() const override {
    return nullptr;
  }
  std::shared_ptr<ValidationRepository> Validation() const override {
    return nullptr;
  }

 private:
  std::shared_ptr<FakeStore> store_;
  std::shared_ptr<ContentNodeRepository> node_;
  std::shared_ptr<ContentNodeTypeRepository> type_;
  std::shared_ptr<MetadataRepository> metadata_;
  std::shared_ptr<TagRepository> tag_;
  std::shared_ptr<FeatureRepository> feature_;
  std::shared_ptr<RectangularBoundingBoxRepository> box_;
  std::shared_ptr<ContentExceptionRepository> content_exception_;
};

// A document over a fake manager (the store is reachable through
// manager->store()).
struct FakeDocument {
  std::shared_ptr<FakeRepositoryManager> manager;
  DocumentPtr doc;
};
FakeDocument NewFakeDocument(std::vector<Option> options = {},
                             std::shared_ptr<FakeStore> store = nullptr);

}  // namespace fakes
}  // namespace morvix::model

#endif  // MORVIX_TESTS_MODEL_FAKE_REPOSITORIES_H_

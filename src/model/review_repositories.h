// Repository interfaces of the document metadata and the review records:
// notes, processing steps, external data, native documents and knowledge.
// (Conventions: content_node_repository.h.)
#ifndef MORVIX_MODEL_REVIEW_REPOSITORIES_H_
#define MORVIX_MODEL_REVIEW_REPOSITORIES_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/metadata.h"
#include "model/review_records.h"

namespace morvix::model {

class MetadataRepository {
 public:
  virtual ~MetadataRepository() = default;

  // The stored record; an empty record (id 0, no map) when nothing is
  // stored.
  virtual Result<DocumentMetadata> Get() = 0;
  // Replaces the stored record by this one, atomically: on failure the
  // previous record stays.
  virtual Status Set(const DocumentMetadata& metadata) = 0;
};

class NoteRepository {
 public:
  virtual ~NoteRepository() = default;

  virtual Status Create(Note& note) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
  // Every list is in ascending id order.
  virtual Result<std::vector<Note>> FindAll() = 0;
  virtual Result<std::vector<Note>> FindByDataAttributeID(
      uint64_t data_attribute_id) = 0;
  virtual Result<std::vector<Note>> FindByDataObjectID(
      uint64_t data_object_id) = 0;
  virtual Result<std::vector<Note>> FindByGroupUUID(
      std::string_view group_uuid) = 0;
  virtual Result<std::vector<Note>> FindByType(std::string_view note_type) = 0;
  virtual Result<std::vector<Note>> FindChildNotes(uint64_t parent_note_id) = 0;
  virtual Result<std::vector<Note>> FindRootNotes() = 0;
  virtual Result<Note> GetByUUID(std::string_view uuid) = 0;
  virtual Status Update(const Note& note) = 0;
};

class ProcessingStepRepository {
 public:
  virtual ~ProcessingStepRepository() = default;

  virtual Result<std::vector<ProcessingStep>> FindAll() = 0;
  virtual Status Create(ProcessingStep& step) = 0;
  // Also empties the step links and the step-to-knowledge-item links.
  virtual Status DeleteAll() = 0;
};

class ExternalDataRepository {
 public:
  virtual ~ExternalDataRepository() = default;

  // The record with that key, or nothing (no error).
  virtual Result<std::optional<ExternalData>> FindByURL(
      std::string_view key) = 0;
  virtual Result<std::optional<ExternalData>> GetByKey(
      std::string_view key) = 0;
  virtual Result<std::vector<ExternalData>> FindAll() = 0;
  virtual Status Create(ExternalData& data) = 0;
  virtual Status Update(const ExternalData& data) = 0;
  virtual Status Delete(uint64_t id) = 0;
};

class NativeDocumentRepository {
 public:
  virtual ~NativeDocumentRepository() = default;

  // Each lookup gives the record or nothing (no error).
  virtual Result<std::optional<NativeDocument>> GetByID(uint64_t id) = 0;
  virtual Result<std::optional<NativeDocument>> GetFirst() = 0;
  virtual Result<std::optional<NativeDocument>> GetByFilename(
      std::string_view filename) = 0;
  virtual Result<std::vector<NativeDocument>> FindAll() = 0;
  virtual Status Create(NativeDocument& document) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
};

class KnowledgeItemRepository {
 public:
  virtual ~KnowledgeItemRepository() = default;

  // Ordered by sequence order, then id.
  virtual Result<std::vector<KnowledgeItem>> FindAll() = 0;
  virtual Status Create(KnowledgeItem& item) = 0;
  virtual Status DeleteAll() = 0;
};

class KnowledgeFeatureRepository {
 public:
  virtual ~KnowledgeFeatureRepository() = default;

  virtual Status DeleteAll() = 0;
};

class DocumentKnowledgeFeatureRepository {
 public:
  virtual ~DocumentKnowledgeFeatureRepository() = default;

  virtual Result<std::vector<DocumentKnowledgeFeature>> FindAll() = 0;
  virtual Status Create(DocumentKnowledgeFeature& feature) = 0;
  virtual Status DeleteAll() = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_REVIEW_REPOSITORIES_H_

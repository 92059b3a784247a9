// The rows of the review records kept beside the content tree: content
// exceptions, notes, native documents, knowledge items and features,
// document knowledge features, processing steps, external data and the
// document metadata record.
#ifndef MORVIX_DB_ROWS_REVIEW_H_
#define MORVIX_DB_ROWS_REVIEW_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/row.h"

namespace morvix::db {

// A content exception. Empty texts and the zero time are stored as NULL;
// an optional text is stored NULL when absent or empty and read as stored.
// The uuid column is left to the database (NULL on insert, as stored on
// update); UpdatedAt lives in memory only.
struct ContentException {
  static constexpr std::string_view kTable = "mrvx_content_exceptions";
  uint64_t ID = 0;
  std::string Message;
  std::string ExceptionDetails;
  std::string ExceptionType;
  std::string Severity;
  std::string Path;
  std::string ClosingComment;
  bool Open = false;
  // The decimal id of the node concerned.
  std::string NodeUuid;
  std::string ExceptionTypeID;
  Time CreatedAt;
  Time UpdatedAt;
  std::optional<std::string> Tag;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> TagUuid;
  static constexpr auto Columns() {
    using R = ContentException;
    return std::tuple(
        Col("id", &R::ID), Col("node_uuid", &R::NodeUuid).EmptyAsNull(),
        Col("exception_type", &R::ExceptionType).EmptyAsNull(),
        Col("exception_type_id", &R::ExceptionTypeID).EmptyAsNull(),
        Col("message", &R::Message).EmptyAsNull(),
        Col("severity", &R::Severity).EmptyAsNull(),
        Col("open", &R::Open).NullReadsEmpty(),
        Col("tag", &R::Tag).EmptyAsNull(),
        Col("group_uuid", &R::GroupUuid).EmptyAsNull(),
        Col("tag_uuid", &R::TagUuid).EmptyAsNull(),
        Col("exception_details", &R::ExceptionDetails).EmptyAsNull(),
        Col("path", &R::Path).EmptyAsNull(),
        Col("closing_comment", &R::ClosingComment).EmptyAsNull(),
        Col("created_on", &R::CreatedAt).EmptyAsNull());
  }
};

// A note; ParentNoteID names the note this one answers. Empty texts, an
// empty property map and the zero time ("unset") are stored as NULL.
struct Note {
  static constexpr std::string_view kTable = "mrvx_notes";
  uint64_t ID = 0;
  std::string Uuid;
  std::string Title;
  std::string Content;
  std::string NoteType;
  std::optional<uint64_t> DataObjectID;
  std::optional<uint64_t> DataAttributeID;
  std::string GroupUuid;
  std::optional<uint64_t> ParentNoteID;
  std::optional<JsonMap> Properties;
  Time CreatedOn;
  Time UpdatedOn;
  static constexpr auto Columns() {
    using R = Note;
    return std::tuple(
        Col("id", &R::ID), Col("uuid", &R::Uuid).EmptyAsNull(),
        Col("title", &R::Title).EmptyAsNull(), Col("content", &R::Content),
        Col("note_type", &R::NoteType),
        Col("data_object_id", &R::DataObjectID),
        Col("data_attribute_id", &R::DataAttributeID),
        Col("group_uuid", &R::GroupUuid).EmptyAsNull(),
        Col("parent_note_id", &R::ParentNoteID),
        Col("properties", &R::Properties).EmptyAsNull().NullWithoutJson(),
        Col("created_on", &R::CreatedOn).EmptyAsNull(),
        Col("updated_on", &R::UpdatedOn).EmptyAsNull());
  }
};

// A source file kept inside the document, whole. `Size` is as the caller
// gives it, not derived from `Data`; an empty checksum means none (NULL).
struct NativeDocument {
  static constexpr std::string_view kTable = "mrvx_native_documents";
  uint64_t ID = 0;
  std::string Filename;
  std::string MimeType;
  Bytes Data;
  int64_t Size = 0;
  std::string Checksum;
  static constexpr auto Columns() {
    using R = NativeDocument;
    return std::tuple(Col("id", &R::ID), Col("filename", &R::Filename),
                      Col("mime_type", &R::MimeType), Col("data", &R::Data),
                      Col("size", &R::Size),
                      Col("checksum", &R::Checksum).EmptyAsNull());
  }
};

// The insert of a native document. Data is NOT NULL: a missing list is
// refused by the database.
struct CreateNativeDocumentParams {
  static constexpr std::string_view kTable = "mrvx_native_documents";
  std::string Filename;
  std::string MimeType;
  std::optional<Bytes> Data;
  int64_t Size = 0;
  std::optional<std::string> Checksum;
  static constexpr auto Columns() {
    using R = CreateNativeDocumentParams;
    return std::tuple(Col("filename", &R::Filename),
                      Col("mime_type", &R::MimeType), Col("data", &R::Data),
                      Col("size", &R::Size),
                      Col("checksum", &R::Checksum).EmptyAsNull());
  }
};

struct KnowledgeItem {
  static constexpr std::string_view kTable = "mrvx_knowledge_items";
  int64_t ID = 0;
  std::string Uuid;
  std::optional<int64_t> SequenceOrder;
  std::optional<std::string> Description;
  std::optional<std::string> Slug;
  std::optional<std::string> Title;
  std::optional<std::string> KnowledgeItemTypeRef;
  std::optional<std::string> Properties;
  std::optional<std::string> ExternalID;
  std::optional<std::string> KnowledgeItemType;
  std::optional<std::string> KnowledgeSetID;
  std::optional<int64_t> Active;
  std::optional<std::string> SearchText;
  static constexpr auto Columns() {
    using R = KnowledgeItem;
    return std::tuple(
        Col("id", &R::ID), Col("uuid", &R::Uuid),
        Col("sequence_order", &R::SequenceOrder),
        Col("description", &R::Description), Col("slug", &R::Slug),
        Col("title", &R::Title),
        Col("knowledge_item_type_ref", &R::KnowledgeItemTypeRef),
        Col("properties", &R::Properties), Col("external_id", &R::ExternalID),
        Col("knowledge_item_type", &R::KnowledgeItemType),
        Col("knowledge_set_id", &R::KnowledgeSetID), Col("active", &R::Active),
        Col("search_text", &R::SearchText));
  }
};

// An empty feature reference is stored as NULL.
struct DocumentKnowledgeFeature {
  static constexpr std::string_view kTable =
      "mrvx_document_knowledge_features";
  int64_t ID = 0;
  std::string KnowledgeFeatureRef;
  std::optional<JsonMap> Properties;
  static constexpr auto Columns() {
    using R = DocumentKnowledgeFeature;
    return std::tuple(
        Col("id", &R::ID),
        Col("knowledge_feature_ref", &R::KnowledgeFeatureRef).EmptyAsNull(),
        Col("properties", &R::Properties).NullWithoutJson());
  }
};

// The stored part of a processing step.
struct ProcessingStep {
  static constexpr std::string_view kTable = "mrvx_processing_steps";
  int64_t ID = 0;
  std::string Uuid;
  std::string Name;
  std::optional<Time> StartTimestamp;
  std::optional<int64_t> Duration;
  std::optional<JsonMap> Metadata;
  std::optional<JsonMap> PresentationMetadata;
  static constexpr auto Columns() {
    using R = ProcessingStep;
    return std::tuple(Col("id", &R::ID), Col("uuid", &R::Uuid),
                      Col("name", &R::Name),
                      Col("start_timestamp", &R::StartTimestamp),
                      Col("duration", &R::Duration),
                      Col("metadata", &R::Metadata),
                      Col("presentation_metadata", &R::PresentationMetadata));
  }
};

// Keyed external data; keys are not unique.
struct ExternalData {
  static constexpr std::string_view kTable = "mrvx_external_data";
  int64_t ID = 0;
  std::optional<std::string> Key;
  std::optional<std::string> Data;
  static constexpr auto Columns() {
    return std::tuple(Col("id", &ExternalData::ID),
                      Col("key", &ExternalData::Key),
                      Col("data", &ExternalData::Data));
  }
};

// The document metadata record, one JSON document.
struct Metadata {
  static constexpr std::string_view kTable = "mrvx_metadata";
  int64_t ID = 0;
  std::optional<std::string> Metadata;
  static constexpr auto Columns() {
    return std::tuple(Col("id", &Metadata::ID),
                      Col("metadata", &Metadata::Metadata));
  }
};

}  // namespace morvix::db

#endif  // MORVIX_DB_ROWS_REVIEW_H_

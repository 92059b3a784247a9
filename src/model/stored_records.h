// The model's records that are their stored rows: the same type in the model
// as in the database layer (db/rows/), named here without their headers. The
// records with fields that live in memory only (data objects and attributes,
// processing steps) hold their row as a base instead.
#ifndef MORVIX_MODEL_STORED_RECORDS_H_
#define MORVIX_MODEL_STORED_RECORDS_H_

namespace morvix::db {
struct AuditRevision;
struct ContentException;
struct DataAttributeAudit;
struct DataException;
struct DataObjectAudit;
struct DocumentKnowledgeFeature;
struct NativeDocument;
struct Note;
struct TagAudit;
}  // namespace morvix::db

namespace morvix::model {

// Empty texts and the zero time mean unset.
using ContentException = db::ContentException;
// Empty texts and the zero time mean unset; DataObjectID 0 means none.
using DataException = db::DataException;
using DocumentKnowledgeFeature = db::DocumentKnowledgeFeature;
// `Size` is as the caller gives it, not derived from `Data`; an empty
// `Checksum` means none.
using NativeDocument = db::NativeDocument;
// The zero time means unset.
using Note = db::Note;
// The audit history; revision types: 0 added, 1 modified, 2 deleted.
using AuditRevision = db::AuditRevision;
using DataAttributeAudit = db::DataAttributeAudit;
using DataObjectAudit = db::DataObjectAudit;
using TagAudit = db::TagAudit;

}  // namespace morvix::model

#endif  // MORVIX_MODEL_STORED_RECORDS_H_

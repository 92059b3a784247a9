#include "service/document_service.h"

#include <memory>

#include "db/database.h"
#include "legacy/old_schema.h"
#include "storage/repository_manager.h"

namespace morvix::service {
namespace {

template <typename T>
Result<T> WrapFailure(Result<T> result, std::string_view phrase) {
  if (!result) return Fail(Wrap(phrase, result.error()));
  return result;
}

}  // namespace

ServiceOption WithVerbose(bool verbose) {
  return [verbose](DocumentServiceSettings& s) { s.verbose = verbose; };
}

DocumentService::DocumentService(std::span<const ServiceOption> options) {
  for (const ServiceOption& option : options) {
    if (option) option(settings_);
  }
}

Result<model::DatabaseResult> DocumentService::OpenDatabase(
    const std::string& name) const {
  std::vector<db::Option> options = {
      db::WithVerbose(settings_.verbose),
      db::WithAutoMigrate(settings_.auto_migrate),
      db::WithMigrateOldSchema(settings_.migrate_old_schema),
      db::WithDeleteLegacyTables(settings_.delete_legacy_tables),
      db::WithLegacyLayout(legacy::LegacyLayoutHooks()),
  };
  auto opened = db::NewDatabase(name, std::move(options));
  if (!opened) return Fail(Wrap("failed to create database", opened.error()));
  std::shared_ptr<db::Database> database = std::move(*opened);
  model::DatabaseResult result;
  result.DB = database->conn();
  result.Closer = [database]() { return database->Close(); };
  return result;
}

model::DatabaseOpener DocumentService::Opener() const {
  return [this](const std::string& name) { return OpenDatabase(name); };
}

Result<model::DocumentPtr> DocumentService::CreateDocument(
    std::span<const model::Option> options) const {
  return WrapFailure(model::Document::FromInMemoryWithDatabase(
                         Opener(), storage::NewRepositoryManager, options),
                     "failed to create document");
}

Result<model::DocumentPtr> DocumentService::OpenDocument(
    const std::string& path, std::span<const model::Option> options) const {
  return WrapFailure(model::Document::FromMRVXWithDatabase(
                         path, Opener(), storage::NewRepositoryManager, options),
                     "failed to open document");
}

Result<model::DocumentPtr> DocumentService::OpenDocumentFromBytes(
    std::span<const uint8_t> bytes,
    std::span<const model::Option> options) const {
  return WrapFailure(model::Document::FromMRVXBytes(
                         bytes, Opener(), storage::NewRepositoryManager, options),
                     "failed to open document from bytes");
}

Result<model::DocumentPtr> DocumentService::CreateDocumentFromText(
    std::string_view text, std::optional<std::string_view> separator,
    std::span<const model::Option> options) const {
  return WrapFailure(
      model::Document::FromText(text, separator, Opener(),
                                storage::NewRepositoryManager, options),
      "failed to create document from text");
}

Result<std::vector<uint8_t>> DocumentService::GetDocumentBytes(
    model::Document& doc) const {
  return WrapFailure(doc.ToMRVXBytes(), "failed to get document bytes");
}

}  // namespace morvix::service

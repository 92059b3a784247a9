// The process-wide document service: creates documents (empty, from text),
// opens document files and byte buffers and turns documents into bytes, with
// the database settings every database it opens receives.
#ifndef MORVIX_SERVICE_DOCUMENT_SERVICE_H_
#define MORVIX_SERVICE_DOCUMENT_SERVICE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/document.h"

namespace morvix::service {

struct DocumentServiceSettings {
  bool verbose = false;
  bool auto_migrate = true;
  bool migrate_old_schema = true;
  bool delete_legacy_tables = false;
};

using ServiceOption = std::function<void(DocumentServiceSettings&)>;
ServiceOption WithVerbose(bool verbose);

class DocumentService {
 public:
  explicit DocumentService(std::span<const ServiceOption> options = {});

  const DocumentServiceSettings& settings() const { return settings_; }

  Result<model::DocumentPtr> CreateDocument(
      std::span<const model::Option> options) const;
  Result<model::DocumentPtr> OpenDocument(
      const std::string& path, std::span<const model::Option> options) const;
  Result<model::DocumentPtr> OpenDocumentFromBytes(
      std::span<const uint8_t> bytes,
      std::span<const model::Option> options) const;
  Result<model::DocumentPtr> CreateDocumentFromText(
      std::string_view text, std::optional<std::string_view> separator,
      std::span<const model::Option> options) const;
  Result<std::vector<uint8_t>> GetDocumentBytes(model::Document& doc) const;

  // Opens a document database with the service's settings.
  Result<model::DatabaseResult> OpenDatabase(const std::string& name) const;

 private:
  model::DatabaseOpener Opener() const;

  DocumentServiceSettings settings_;
};

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_DOCUMENT_SERVICE_H_

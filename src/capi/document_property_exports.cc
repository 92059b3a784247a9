// What a document holds besides its tree, as the host reads and sets it:
// uuid and version, the free metadata map, the reference text, the
// delete-on-close flag, the source record, labels and mixins, statistics and
// the display file name.
#include <string>

#include "capi/document_export.h"
#include "capi/document_json.h"
#include "model/document.h"
#include "model/metadata.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// The frame of the exports that return a text of the document.
template <typename Body>
char* TextExport(uint64_t document, Body&& body) {
  // Adds no phrase of its own: a body that wants its errors introduced wraps them itself, as the
  // metadata and source exports do.
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    return NewHostString(MORVIX_TRY(body(*doc)));
  });
}

// Answers a Status so that MORVIX_TRY can end the export with the message. It has to run before
// the raw pointer is handed to the model.
Status RefuseNull(const char* text, std::string_view message) {
  if (text == nullptr) return Fail(std::string(message));
  return {};
}

}  // namespace
}  // namespace morvix::capi

using morvix::Result;
using morvix::Status;
using morvix::capi::AcquireDocument;
using morvix::capi::DocumentChangeExport;
using morvix::capi::DocumentJsonExport;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::RefuseNull;
using morvix::capi::Run;
using morvix::capi::RunVoid;
using morvix::capi::TextExport;
using morvix::model::Document;

char* GetDocumentUUID(uint64_t document) {
  // The spelled-out return type gives TextExport the Result it unwraps, whatever form the getter's
  // own answer has.
  return TextExport(document, [](Document& doc) -> Result<std::string> {
    return doc.GetUuid();
  });
}

char* GetDocumentVersion(uint64_t document) {
  return TextExport(document, [](Document& doc) -> Result<std::string> {
    return doc.GetVersion();
  });
}

char* GetDocumentMetadata(uint64_t document) {
  return TextExport(document, [](Document& doc) {
    return morvix::WrapError(morvix::capi::DocumentMetadataJson(doc),
                             "failed to serialize metadata");
  });
}

// The key passes through HostText, but the value goes on as the raw pointer, because NULL has a
// meaning there: it removes the key.
int SetDocumentMetadata(uint64_t document, const char* key, const char* value) {
  return DocumentChangeExport(document, [&](Document& doc) {
    return morvix::capi::SetDocumentMetadataFromText(doc, HostText(key), value);
  });
}

char* Document_GetRef(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    std::optional<std::string> ref = doc->GetRef();
    // A document without a reference answers NULL as a success, so the host cannot take NULL alone
    // as a failure.
    if (!ref.has_value()) return nullptr;
    return NewHostString(*ref);
  });
}

// There is no return value, so a bad handle shows in the recorded error and nowhere else.
void Document_SetRef(uint64_t document, const char* ref) {
  RunVoid([&]() -> Status {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // NULL clears the reference, while "" sets an empty text. The explicit test is needed because
    // a std::string must not be built from a null pointer.
    doc->SetRef(ref == nullptr ? std::nullopt
                               : std::optional<std::string>(ref));
    return {};
  });
}

// 0 means the flag is off and is also the answer of a failed call.
int Document_GetDeleteOnClose(uint64_t document) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    return doc->GetDeleteOnClose() ? 1 : 0;
  });
}

char* GetDocumentSource(uint64_t document) {
  return TextExport(document, [](Document& doc) {
    // The raw pointer is used within this one expression, so a shared_ptr returned by value still
    // holds the record while it is written. A document without a source gives "{}".
    return morvix::WrapError(morvix::capi::SourceJson(doc.GetSource().get()),
                             "failed to serialize source metadata");
  });
}

int SetDocumentSource(uint64_t document, const char* sourceJson) {
  return DocumentChangeExport(document, [&](Document& doc) -> Status {
    // Parsing comes first, so a text that does not read leaves the present source untouched. The
    // text null is accepted and replaces the source with an empty record.
    auto source = MORVIX_TRY_WRAP(morvix::capi::ParseSourceJson(sourceJson),
                                  "failed to parse source metadata JSON");
    return morvix::WrapError(doc.SetSource(std::move(source)),
                             "failed to set source metadata");
  });
}

char* GetDocumentLabels(uint64_t document) {
  // Reading and writing fail with different phrases, so the error tells which of the two steps
  // went wrong.
  return DocumentJsonExport(
      document, "failed to get labels",
      [](Document& doc) { return doc.GetLabels(); }, "failed to marshal labels",
      morvix::capi::TextListJson);
}

int AddDocumentLabel(uint64_t document, const char* label) {
  return DocumentChangeExport(document, [&](Document& doc) -> Status {
    // The check runs after the handle is acquired, so a bad handle is reported ahead of a null
    // label. An empty label passes it and is left to the model.
    MORVIX_TRY(RefuseNull(label, "label cannot be null"));
    return morvix::WrapError(doc.AddLabel(label), "failed to add label");
  });
}

int RemoveDocumentLabel(uint64_t document, const char* label) {
  return DocumentChangeExport(document, [&](Document& doc) -> Status {
    // The same refusal as when adding, so a null label is an error and not a removal of nothing.
    MORVIX_TRY(RefuseNull(label, "label cannot be null"));
    return morvix::WrapError(doc.RemoveLabel(label), "failed to remove label");
  });
}

char* GetDocumentMixins(uint64_t document) {
  return TextExport(document, [](Document& doc) {
    // The list goes straight to the writer, so one phrase covers the export, where the labels need
    // two.
    return morvix::WrapError(morvix::capi::TextListJson(doc.GetMixins()),
                             "failed to marshal mixins");
  });
}

int AddDocumentMixin(uint64_t document, const char* mixin) {
  return DocumentChangeExport(document, [&](Document& doc) -> Status {
    // A null mixin stops here with its own message, without the phrase that introduces the model's
    // errors.
    MORVIX_TRY(RefuseNull(mixin, "mixin cannot be null"));
    return morvix::WrapError(doc.AddMixin(mixin), "failed to add mixin");
  });
}

// The statistics are asked of the model on each call; nothing is kept here between calls.
char* GetDocumentStatistics(uint64_t document) {
  return DocumentJsonExport(
      document, "failed to get document statistics",
      [](Document& doc) { return doc.GetDocumentStatistics(); },
      "failed to serialize document statistics", morvix::capi::StatisticsJson);
}

char* GetDocumentFilename(uint64_t document) {
  // The name comes from the model as it is, with no phrase added and no fallback chosen here.
  return TextExport(document, [](Document& doc) -> Result<std::string> {
    return doc.GetDocumentFilename();
  });
}

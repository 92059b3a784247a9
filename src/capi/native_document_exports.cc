// Native documents: the source files kept whole inside a document.
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "capi/document_export.h"
#include "common/json_writer.h"
#include "model/document.h"
#include "model/native_document.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// {"checksum","filename","id","mimeType","size"}; the bytes are left out.
void WriteNativeDocument(JsonWriter& w, const model::NativeDocument& d) {
  // Size is the recorded field and is not measured from Data. A host that wants the bytes takes
  // the id from here and passes it to DocumentGetNativeDocumentData.
  w.BeginObject()
      .Key("checksum")
      .String(d.Checksum)
      .Key("filename")
      .String(d.Filename)
      .Key("id")
      .Uint(d.ID)
      .Key("mimeType")
      .String(d.MimeType)
      .Key("size")
      .Int(d.Size);
  w.EndObject();
}

// Finish's error is returned without a phrase of its own, because DocumentGetNativeDocuments hands
// the marshalling phrase to DocumentJsonExport beside this function. With no records the loop adds
// nothing and the array stays empty.
Result<std::string> NativeDocumentsJson(
    const std::vector<model::NativeDocument>& all) {
  JsonWriter w;
  w.BeginArray();
  for (const model::NativeDocument& d : all) WriteNativeDocument(w, d);
  w.EndArray();
  // Finish is called on an rvalue and uses the writer up, so nothing may be written to it
  // afterwards.
  return std::move(w).Finish();
}

// A found record as JSON; NULL (nothing recorded) when there is none.
Result<char*> NativeDocumentOrNull(
    const std::optional<model::NativeDocument>& found) {
  // The null pointer is returned as a successful result, so a missing record does not become an
  // error on its way through Run.
  if (!found.has_value()) return nullptr;
  JsonWriter w;
  WriteNativeDocument(w, *found);
  return NewHostString(MORVIX_TRY_WRAP(std::move(w).Finish(),
                                       "failed to marshal native document"));
}

// The frame of the single lookups.
template <typename Get>
char* NativeDocumentLookup(uint64_t document, std::string_view get_phrase,
                           Get&& get) {
  // The callable must return a Result holding an optional NativeDocument. It receives the document
  // by reference while doc still holds it, so it must not keep that reference beyond the call.
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // An error from the callable leaves here under get_phrase. Only a lookup that worked reaches
    // NativeDocumentOrNull, which then separates found from absent.
    return NativeDocumentOrNull(MORVIX_TRY_WRAP(get(*doc), get_phrase));
  });
}

}  // namespace
}  // namespace morvix::capi

using morvix::Fail;
using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::DocumentChangeExport;
using morvix::capi::DocumentJsonExport;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::NativeDocumentLookup;
using morvix::capi::Run;
using morvix::model::Document;

char* DocumentGetNativeDocuments(uint64_t document) {
  // Two phrases are passed because two steps can fail: the first belongs to reading the records,
  // the second to turning them into JSON.
  return DocumentJsonExport(
      document, "failed to get native documents",
      [](Document& doc) { return doc.GetNativeDocuments(); },
      "failed to marshal native documents", morvix::capi::NativeDocumentsJson);
}

char* DocumentGetNativeDocumentByID(uint64_t document, uint32_t id) {
  return NativeDocumentLookup(
      document, "failed to get native document",
      [&](Document& doc) { return doc.GetNativeDocumentByID(id); });
}

char* DocumentGetFirstNativeDocument(uint64_t document) {
  return NativeDocumentLookup(
      document, "failed to get first native document",
      [&](Document& doc) { return doc.GetFirstNativeDocument(); });
}

char* DocumentGetNativeDocumentByFilename(uint64_t document,
                                          const char* filename) {
  return NativeDocumentLookup(
      document, "failed to get native document by filename",
      [&](Document& doc) {
        // The name is converted inside the callable, so this happens only once the document handle
        // has been resolved.
        return doc.GetNativeDocumentByFilename(HostText(filename));
      });
}

char* DocumentGetNativeDocumentData(uint64_t document, uint32_t id,
                                    int* length) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    // This check comes first because both the missing-record path and the success path write
    // through length. The failure paths leave *length as the caller had it, so it should be read
    // only after a call that succeeded.
    if (length == nullptr) return Fail("length pointer cannot be null");
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto found = MORVIX_TRY_WRAP(doc->GetNativeDocumentByID(id),
                                 "failed to get native document");
    if (!found.has_value()) {
      *length = 0;
      // NULL with a length of 0 means that no record has this id. A record that exists but has no
      // bytes goes on to NewHostByteString with a size of 0 instead.
      return nullptr;
    }
    const std::vector<uint8_t>& data = found->Data;
    // The size must be tested before the cast below, which could not represent it. 2147483647
    // bytes still pass, while 2147483648 are refused and no buffer is made.
    if (data.size() > static_cast<size_t>(INT_MAX)) {
      return Fail("native document data too large for an int length");
    }
    // Bytes, not a text: a PDF or an image comes back as it was stored.
    char* buffer = morvix::capi::NewHostByteString(data.data(), data.size());
    *length = static_cast<int>(data.size());
    return buffer;
  });
}

uint32_t DocumentCreateNativeDocument(uint64_t document, const char* filename,
                                      const char* mimeType, const void* data,
                                      int length, const char* checksum) {
  return Run<uint32_t>(0, [&]() -> Result<uint32_t> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // A negative length has to be stopped before it is used in the pointer arithmetic bytes +
    // length and stored as Size.
    if (length < 0) return Fail("length cannot be negative");
    // Null data is accepted only for an empty document: NULL with length 0 creates a record
    // without bytes, NULL with length 5 fails.
    if (data == nullptr && length > 0) return Fail("data cannot be null");
    // Size comes from the same length that fills Data below, so the two agree. The checksum is
    // stored as the host gave it and is not computed or compared here. Designated initializers
    // must follow the order in which the struct declares its fields.
    morvix::model::NativeDocument record{
        .Filename = HostText(filename),
        .MimeType = HostText(mimeType),
        .Size = length,
        .Checksum = HostText(checksum),
    };
    if (length > 0) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      record.Data.assign(bytes, bytes + length);
    }
    MORVIX_TRY_WRAP(doc->CreateNativeDocument(record),
                    "failed to create native document");
    // The ID is not set anywhere above, so it can be read only after CreateNativeDocument has
    // succeeded with this record.
    return static_cast<uint32_t>(record.ID);
  });
}

int DocumentDeleteNativeDocument(uint64_t document, uint32_t id) {
  return DocumentChangeExport(document, [&](Document& doc) {
    return morvix::WrapError(doc.DeleteNativeDocument(id),
                             "failed to delete native document");
  });
}

int DocumentDeleteAllNativeDocuments(uint64_t document) {
  return DocumentChangeExport(document, [](Document& doc) {
    return morvix::WrapError(doc.DeleteAllNativeDocuments(),
                             "failed to delete all native documents");
  });
}

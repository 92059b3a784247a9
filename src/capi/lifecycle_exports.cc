// The road of a document: create, open, save, export as bytes, the labelling
// preload, transactions and close.
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "capi/export.h"
#include "capi/handles.h"
#include "capi/runtime.h"
#include "common/json_fields.h"
#include "model/document.h"
#include "model/metadata.h"
#include "morvix/morvix.h"
#include "service/document_options.h"
#include "service/document_service.h"

namespace morvix::capi {
namespace {

using model::JsonMap;

// The creation options of CreateDocument. Keys match without regard to case;
// a JSON null leaves a field unset; "contentNode" and "uuid" are accepted
// and not used.
struct CreationOptions {
  // Optional, so that an absent object can be told from an empty one. DocumentOptions below passes
  // an empty "metadata" object on as metadata with no entries, and leaves the service's option
  // unset when there is none.
  OptionalJsonMap metadata;
  OptionalJsonMap source;
  bool in_memory = false;
  bool delete_on_close = false;
  std::string mrvx_path;
};

// The host's wording, objects called "object".
constexpr JsonFieldWording kOptionsWording{.object = "object"};

Result<CreationOptions> ParseCreationOptions(const nlohmann::json& v) {
  CreationOptions opts;
  // The JSON text "null" therefore gives the same default options as an empty text.
  if (v.is_null()) return opts;
  JsonFieldReader r = MORVIX_TRY(
      JsonFieldReader::Of(v, "the creation options", kOptionsWording));
  MORVIX_TRY(r.Map("metadata", opts.metadata));
  MORVIX_TRY(r.Map("source", opts.source));
  // This member and "uuid" are read although their values go nowhere, so a failure in reading
  // either one still fails the whole call.
  MORVIX_TRY(r.Object("contentNode"));
  std::string uuid;
  MORVIX_TRY(r.Text("uuid", uuid));
  MORVIX_TRY(r.Bool("inmemory", opts.in_memory));
  MORVIX_TRY(r.Bool("deleteOnClose", opts.delete_on_close));
  MORVIX_TRY(r.Text("mrvxPath", opts.mrvx_path));
  return opts;
}

// NULL and "" give no options. Numbers in the free-form "metadata" and
// "source" objects are held as doubles, as every number read from a host's
// JSON into a free-form value is.
Result<CreationOptions> ReadCreationOptions(std::string_view text) {
  // Tested before parsing, because an empty text is not valid JSON and would otherwise be an
  // error.
  if (text.empty()) return CreationOptions{};
  auto parsed = MORVIX_TRY(ParseJson(text));
  return ParseCreationOptions(parsed);
}

service::DocumentOptions DocumentOptions(const CreationOptions& c) {
  service::DocumentOptions options;
  if (c.metadata.has_value()) {
    model::DocumentMetadata metadata;
    // The inner map has to exist before the loop can insert through it. It also means that an
    // empty "metadata" object still ends as a present, empty map.
    metadata.Data.emplace();
    for (const auto& [key, value] : *c.metadata)
      metadata.Data->emplace(key, value);
    options.Metadata = std::move(metadata);
  }
  // The flags are passed on when true. A false one leaves the default of service::DocumentOptions
  // in place, so an explicit false and a missing key have the same effect. The path below is
  // assigned in either case, and is empty when the host gave none.
  if (c.in_memory) options.InMemory = true;
  if (c.delete_on_close) options.DeleteOnClose = true;
  options.MrvxPath = c.mrvx_path;
  if (c.source.has_value()) {
    options.Source = model::ParseSourceMetadata(&*c.source);
  }
  return options;
}

Result<service::DocumentService*> Service() {
  Runtime& rt = GetRuntime();
  // The exports that need the service come through here, so a call made before the runtime is
  // ready gets an error instead of using a null service. The pointer returned is borrowed: the
  // runtime keeps ownership, and callers must not delete it.
  if (rt.ready.load() == 0 || rt.service == nullptr)
    return Fail("service not initialized");
  return rt.service.get();
}

// 0 / -1 status exports.
Result<int> StatusZero(Status status, std::string_view context) {
  // The failure value is not chosen here but by the export, as the first argument of Run.
  // StatusZero belongs with Run(-1, ...) and StatusOne with Run(0, ...). Swapping them would make
  // 0 mean both success and failure.
  MORVIX_TRY_WRAP(std::move(status), context);
  return 0;
}

// 1 / 0 status exports.
Result<int> StatusOne(Status status, std::string_view context) {
  MORVIX_TRY_WRAP(std::move(status), context);
  return 1;
}

}  // namespace
}  // namespace morvix::capi

using morvix::Fail;
using morvix::Result;
using morvix::Wrap;
using morvix::capi::AcquireDocument;
using morvix::capi::HostText;
using morvix::capi::RegisterDocument;
using morvix::capi::Run;

uint64_t CreateDocument(const char* options) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto* service = MORVIX_TRY(morvix::capi::Service());
    // Malformed JSON and a member of the wrong type both come back from this step, so both carry
    // the "invalid JSON input" context. Nothing has been created at that point.
    auto creation =
        MORVIX_TRY_WRAP(morvix::capi::ReadCreationOptions(HostText(options)),
                        "invalid JSON input");
    auto doc = MORVIX_TRY_WRAP(
        service->CreateDocument(morvix::capi::DocumentOptions(creation)),
        "failed to create document");
    return RegisterDocument(std::move(doc));
  });
}

uint64_t CreateDocumentFromText(const char* text, const char* separator,
                                int inMemory) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto* service = MORVIX_TRY(morvix::capi::Service());
    if (text == nullptr) return Fail("text cannot be nil");
    // A null separator stays an empty optional, while "" becomes a present, empty view, so the
    // service can tell "not given" from "given as empty".
    std::optional<std::string_view> sep;
    if (separator != nullptr) sep = separator;
    auto source = std::make_shared<morvix::model::SourceMetadata>();
    source->Connector = "text";
    morvix::service::DocumentOptions opts{.Source = std::move(source)};
    if (inMemory != 0) opts.InMemory = true;
    auto doc = MORVIX_TRY_WRAP(service->CreateDocumentFromText(text, sep, opts),
                               "failed to create document from text");
    return RegisterDocument(std::move(doc));
  });
}

uint64_t CreateDocumentFromJSON(const char* json, int /*unused*/) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto* service = MORVIX_TRY(morvix::capi::Service());
    if (json == nullptr) return Fail("JSON data cannot be nil");
    // Import errors go to the host as they are, without the added context the other creating and
    // opening calls put in front.
    auto doc = MORVIX_TRY(service->ImportFromJson(json));
    return RegisterDocument(std::move(doc));
  });
}

uint64_t OpenDocument(const char* path, int detached, int inMemory,
                      int deleteOnClose) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto* service = MORVIX_TRY(morvix::capi::Service());
    if (path == nullptr) return Fail("path cannot be nil");
    morvix::service::DocumentOptions opts;
    // The test runs the opposite way to the two below it: zero is what sets this field, and a
    // non-zero `detached` leaves the service's default.
    if (detached == 0) opts.Detached = false;
    if (inMemory != 0) opts.InMemory = true;
    if (deleteOnClose != 0) opts.DeleteOnClose = true;
    auto doc = MORVIX_TRY_WRAP(service->OpenDocument(std::string(path), opts),
                               "failed to open document");
    return RegisterDocument(std::move(doc));
  });
}

uint64_t OpenDocumentFromBytes(const void* data, int length, int inMemory) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto* service = MORVIX_TRY(morvix::capi::Service());
    // This must come before the cast to size_t below, where -1 would turn into an enormous size. A
    // null `data` with length 0 is let through and reaches the service as an empty buffer.
    if (length < 0) return Fail("length cannot be negative");
    if (data == nullptr && length > 0) return Fail("data cannot be null");
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // The service works on this copy, not on the host's memory. The copy is skipped for length 0,
    // when `data` may be null and memcpy should not be given it.
    if (length > 0) std::memcpy(bytes.data(), data, bytes.size());
    morvix::service::DocumentOptions opts;
    if (inMemory != 0) opts.InMemory = true;
    auto doc = MORVIX_TRY_WRAP(service->OpenDocumentFromBytes(bytes, opts),
                               "failed to open document from bytes");
    return RegisterDocument(std::move(doc));
  });
}

int SaveDocument(uint64_t document, const char* path) {
  return Run(-1, [&]() -> Result<int> {
    // The handle is checked before the path, so when both are bad the host reads the handle's
    // error. `doc` holds its lease until the lambda returns, which covers the whole save.
    auto doc = MORVIX_TRY(AcquireDocument(document));
    if (path == nullptr) return Fail("path cannot be nil");
    auto* service = MORVIX_TRY(morvix::capi::Service());
    return morvix::capi::StatusZero(service->SaveDocument(*doc, path),
                                    "failed to save document");
  });
}

// `*length` is written once the bytes have been allocated, just before the return. On failure it
// keeps the caller's old value, so the host must test the returned pointer before reading it.
void* GetDocumentBytes(uint64_t document, int* length) {
  return Run<void*>(nullptr, [&]() -> Result<void*> {
    if (length == nullptr) return Fail("length pointer cannot be null");
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto* service = MORVIX_TRY(morvix::capi::Service());
    auto bytes = MORVIX_TRY_WRAP(service->GetDocumentBytes(*doc),
                                 "failed to get document bytes");
    // The length goes out as an int: 2147483647 bytes still fit, while one more would turn
    // negative in the cast below.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
      return Fail(morvix::Errorf(
          "document of {} bytes is too large to hand over", bytes.size()));
    }
    void* out = morvix::capi::NewHostBytes(bytes.data(), bytes.size());
    if (out == nullptr) return Fail("failed to allocate memory for bytes");
    *length = static_cast<int>(bytes.size());
    return out;
  });
}

char* GetDocumentJSON(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // The writer's text is valid UTF-8 and already in memory from malloc:
    // it is handed over as it stands, without a copy.
    morvix::MallocText json = MORVIX_TRY_WRAP(
        doc->ToJsonText(), "failed to export document to JSON");
    char* out = morvix::ReleaseMallocText(json);
    // Returning a null pointer here would count as a successful result, with no error recorded for
    // it, so it is raised as an allocation failure instead.
    if (out == nullptr) throw std::bad_alloc();
    return out;
  });
}

int PreloadForLabelling(uint64_t document) {
  return Run(-1, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    return morvix::capi::StatusZero(doc->PreloadForLabelling(),
                                    "failed to preload for labelling");
  });
}

int ClearLabellingCache(uint64_t document) {
  return Run(-1, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // This call gives back no status, so 0 is returned whether or not there was anything to clear.
    doc->ClearLabellingCache();
    return 0;
  });
}

// The three transaction calls answer 1 for success and 0 for failure, the reverse of SaveDocument
// and CloseDocument, where 0 is success. Code that checks results must not treat the two groups
// alike.
int BeginTransaction(uint64_t document) {
  return Run(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    return morvix::capi::StatusOne(doc->BeginTransaction(),
                                   "failed to begin transaction");
  });
}

int CommitTransaction(uint64_t document) {
  return Run(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    return morvix::capi::StatusOne(doc->CommitTransaction(),
                                   "failed to commit transaction");
  });
}

int RollbackTransaction(uint64_t document) {
  return Run(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // No node handles are freed here. A node that the rollback removed can still have its registry
    // entry, and LookupNode then answers for it with the message of an unknown handle.
    return morvix::capi::StatusOne(doc->RollbackTransaction(),
                                   "failed to rollback transaction");
  });
}

int CloseDocument(uint64_t document) {
  return Run(-1, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    MORVIX_TRY_WRAP(doc->Close(), "failed to close document");
    // Reached when Close has succeeded. If it fails, the macro above returns first and the handle
    // stays unmarked, so the host can still use it or try to close it again. Once marked,
    // AcquireDocument refuses the handle, and a second CloseDocument fails with "invalid document
    // handle".
    morvix::capi::GetRuntime().handles.MarkClosed(doc.handle());
    return 0;  // the entry goes when `doc` (the last holder) is released
  });
}

// Taxonomies as handles, and the extraction engine built from them: create,
// run, and read what its last run took from the document.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capi/export.h"
#include "capi/extraction_json.h"
#include "capi/handles.h"
#include "capi/runtime.h"
#include "common/file_ops.h"
#include "model/document.h"
#include "model/taxonomy.h"
#include "model/taxonomy_json.h"
#include "morvix/morvix.h"
#include "service/extraction/engine.h"

namespace morvix::capi {
namespace {

using service::extraction::ExtractionEngine;

// Both load functions store through here, so the kind recorded with the object matches its real
// type. The casts done after a lookup depend on that pairing.
uint64_t StoreTaxonomy(model::Taxonomy taxonomy) {
  return GetRuntime().handles.Store(
      ObjectKind::kTaxonomy,
      std::make_shared<model::Taxonomy>(std::move(taxonomy)));
}

// Resolves a handle for the calls that work on an existing engine. The returned shared pointer
// shares ownership, so the engine stays alive for the whole call even if its handle is dropped
// meanwhile.
Result<std::shared_ptr<ExtractionEngine>> LookupEngine(uint64_t handle) {
  auto found = GetRuntime().handles.Get(handle);
  if (!found.has_value()) return Fail("invalid extraction engine handle");
  // Must come before the cast: static_pointer_cast checks nothing at run time, and the handle
  // could name a document or a taxonomy.
  if (found->kind != ObjectKind::kExtractionEngine) {
    return Fail("handle does not contain an extraction engine");
  }
  return std::static_pointer_cast<ExtractionEngine>(found->object);
}

}  // namespace
}  // namespace morvix::capi

using morvix::Error;
using morvix::Fail;
using morvix::Result;
using morvix::Wrap;
using morvix::capi::NewHostString;
using morvix::capi::Run;

uint64_t LoadTaxonomy(const char* taxonomyJson) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    if (taxonomyJson == nullptr) return Fail("taxonomy JSON cannot be nil");
    auto taxonomy = MORVIX_TRY_WRAP(morvix::model::ParseTaxonomy(taxonomyJson),
                                    "failed to parse taxonomy JSON");
    return morvix::capi::StoreTaxonomy(std::move(taxonomy));
  });
}

// Differs from LoadTaxonomy only in its source and its error prefixes, which tell an unreadable
// file from one with bad JSON.
uint64_t LoadTaxonomyFromFile(const char* path) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    if (path == nullptr) return Fail("path cannot be nil");
    auto bytes = MORVIX_TRY_WRAP(morvix::fileops::ReadAll(path),
                                 "failed to read taxonomy file");
    std::string text(bytes.begin(), bytes.end());
    auto taxonomy = MORVIX_TRY_WRAP(morvix::model::ParseTaxonomy(text),
                                    "failed to parse taxonomy JSON from file");
    return morvix::capi::StoreTaxonomy(std::move(taxonomy));
  });
}

char* GetTaxonomyJSON(uint64_t taxonomy) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto found = morvix::capi::GetRuntime().handles.Get(taxonomy);
    if (!found.has_value()) return Fail("invalid taxonomy handle");
    if (found->kind != morvix::capi::ObjectKind::kTaxonomy) {
      return Fail("handle does not contain a taxonomy");
    }
    // The pointer made by the cast is gone at the end of this statement; `found` is what keeps the
    // taxonomy alive while `value` refers to it, so it must stay in scope until the JSON is built.
    const auto& value =
        *std::static_pointer_cast<morvix::model::Taxonomy>(found->object);
    auto json = MORVIX_TRY_WRAP(morvix::model::TaxonomyToJson(value),
                                "failed to marshal taxonomy");
    return NewHostString(json);
  });
}

// Gives 1 for a usable taxonomy and stores nothing, so there is no handle to release. Beyond
// parsing it asks for a ref and a name, reporting the ref first when both are empty; LoadTaxonomy
// does not make these two checks itself.
int ValidateTaxonomy(const char* taxonomyJson) {
  return Run<int>(0, [&]() -> Result<int> {
    if (taxonomyJson == nullptr) return Fail("taxonomy JSON cannot be nil");
    auto taxonomy = MORVIX_TRY_WRAP(morvix::model::ParseTaxonomy(taxonomyJson),
                                    "invalid taxonomy JSON");
    if (taxonomy.Ref.empty()) return Fail("taxonomy ref is required");
    if (taxonomy.Name.empty()) return Fail("taxonomy name is required");
    return 1;
  });
}

// The taxonomies come as JSON text, not as handles from LoadTaxonomy, so the engine has its own
// set. The document is looked up first: a bad document handle is reported even when the JSON is
// NULL too.
uint64_t CreateExtractionEngine(uint64_t document, const char* taxonomiesJson) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto doc = MORVIX_TRY(morvix::capi::LookupDocument(document));
    if (taxonomiesJson == nullptr) {
      return Fail("taxonomies JSON cannot be nil");
    }
    auto taxonomies =
        MORVIX_TRY_WRAP(morvix::model::ParseTaxonomies(taxonomiesJson),
                        "failed to parse taxonomies JSON");
    auto engine =
        std::make_shared<morvix::service::extraction::ExtractionEngine>(
            doc, std::move(taxonomies));
    return morvix::capi::GetRuntime().handles.Store(
        morvix::capi::ObjectKind::kExtractionEngine, std::move(engine));
  });
}

int ProcessAndSaveExtraction(uint64_t engine) {
  // The failure value is -1 and not 0, because 0 is a valid result: a run that produced no roots.
  return Run<int>(-1, [&]() -> Result<int> {
    auto found = MORVIX_TRY(morvix::capi::LookupEngine(engine));
    auto roots =
        MORVIX_TRY_WRAP(found->ProcessAndSave(), "extraction and save failed");
    // Only the number of roots goes back to the host, not the roots themselves.
    return static_cast<int>(roots.size());
  });
}

// Reads what the engine holds and starts no extraction; ProcessAndSaveExtraction is the call that
// runs it.
char* GetContentExceptions(uint64_t engine) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto found = MORVIX_TRY(morvix::capi::LookupEngine(engine));
    auto json = MORVIX_TRY_WRAP(
        morvix::capi::RecordListJson(found->ContentExceptionsSnapshot()),
        "failed to marshal content exceptions");
    return NewHostString(json);
  });
}

char* GetDocumentTaxonValidations(uint64_t engine) {
  // A failure gives NULL, which stays distinct from the text of an empty list.
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto found = MORVIX_TRY(morvix::capi::LookupEngine(engine));
    auto json = MORVIX_TRY_WRAP(
        morvix::capi::RecordListJson(found->DocumentTaxonValidations()),
        "failed to marshal document taxon validations");
    return NewHostString(json);
  });
}

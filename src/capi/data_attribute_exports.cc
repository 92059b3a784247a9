// Data attributes: the attributes of one data object, one by id, and
// creating, updating and deleting single attributes, each as a flat JSON
// object. The read exports answer "[]" or "" (new texts) on failure too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capi/export.h"
#include "capi/extraction_json.h"
#include "capi/handles.h"
#include "model/data_object.h"
#include "model/document.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// As Run for a text result, but a failure answers a new copy of `fallback`
// (the error recorded all the same).
template <typename Body>
char* RunTextOr(std::string_view fallback, Body&& body) noexcept {
  // NULL serves as the sign of failure here, so a body must not answer NULL for a success: the
  // host would get the fallback text instead.
  char* out = Run<char*>(nullptr, std::forward<Body>(body));
  if (out != nullptr) return out;
  // The fallback is a fresh host string like a normal answer, so the host can treat both alike.
  // NULL remains the answer if this second run yields nothing either.
  return RunSilent<char*>(nullptr, [&]() -> std::optional<char*> {
    return NewHostString(fallback);
  });
}

// Common body of the two list exports below, which therefore give the same answer for the same
// arguments. A change here changes both.
char* DataAttributesOf(uint64_t document, uint32_t data_object_id) {
  return RunTextOr("[]", [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto attributes = MORVIX_TRY_WRAP(doc->GetDataAttributes(data_object_id),
                                      "failed to get data attributes");
    return NewHostString(MORVIX_TRY_WRAP(DataAttributeListJson(attributes),
                                         "failed to marshal data attributes"));
  });
}

}  // namespace
}  // namespace morvix::capi

using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::ParseDataAttribute;
using morvix::capi::Run;

char* DocumentGetDataAttributes(uint64_t document, uint32_t dataObjectId) {
  return morvix::capi::DataAttributesOf(document, dataObjectId);
}

char* DocumentGetDataAttributesByDataObjectID(uint64_t document,
                                              uint32_t dataObjectId) {
  return morvix::capi::DataAttributesOf(document, dataObjectId);
}

char* DocumentGetDataAttributeByID(uint64_t document, uint32_t id) {
  // The fallback is an empty text, not "{}", so a failed lookup does not answer with a JSON
  // object.
  return morvix::capi::RunTextOr("", [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto attribute = MORVIX_TRY_WRAP(doc->GetDataAttributeByID(id),
                                     "failed to get data attribute");
    return NewHostString(
        MORVIX_TRY_WRAP(morvix::capi::DataAttributeJson(attribute),
                        "failed to marshal data attribute"));
  });
}

int DocumentCreateDataAttribute(uint64_t document, const char* attributeJson) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // Kept as a named, non-const local because its ID is read again after the create; the number
    // returned is the one the object holds at that point.
    morvix::model::DataAttribute attribute =
        MORVIX_TRY_WRAP(ParseDataAttribute(HostText(attributeJson)),
                        "failed to unmarshal attribute JSON");
    MORVIX_TRY_WRAP(doc->CreateDataAttribute(attribute),
                    "failed to create data attribute");
    // The ID is cut to its low 32 bits and then carried in a signed int, so large IDs come out
    // negative: 3000000000 is returned as -1294967296, and a cast back to uint32_t gives
    // 3000000000 again. The host should compare with 0, the failure answer, and not test for a
    // positive number.
    return static_cast<int>(static_cast<uint32_t>(attribute.ID));
  });
}

int DocumentUpdateDataAttribute(uint64_t document, const char* attributeJson) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    morvix::model::DataAttribute attribute =
        MORVIX_TRY_WRAP(ParseDataAttribute(HostText(attributeJson)),
                        "failed to unmarshal attribute JSON");
    // The call takes no id argument, so the parsed attribute is all the model has to find its
    // target by. Success answers 1, not the ID as the create does.
    MORVIX_TRY_WRAP(doc->UpdateDataAttribute(attribute),
                    "failed to update data attribute");
    return 1;
  });
}

int DocumentDeleteDataAttribute(uint64_t document, uint32_t id) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    MORVIX_TRY_WRAP(doc->DeleteDataAttribute(id),
                    "failed to delete data attribute");
    return 1;
  });
}

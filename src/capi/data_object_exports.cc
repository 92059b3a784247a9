// Data objects: listing, lookup by uuid, children of one object, and
// creating, updating and deleting single objects, each as a flat JSON
// object.
#include <cstdint>
#include <string>

#include "capi/export.h"
#include "capi/extraction_json.h"
#include "capi/handles.h"
#include "model/data_object.h"
#include "model/document.h"
#include "morvix/morvix.h"

using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::DataObjectJson;
using morvix::capi::DataObjectListJson;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::ParseDataObject;
using morvix::capi::Run;

// A failure answers NULL here, unlike the attribute list exports, which answer "[]".
char* DocumentGetDataObjects(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto objects =
        MORVIX_TRY_WRAP(doc->GetAllDataObjects(), "failed to get data objects");
    return NewHostString(MORVIX_TRY_WRAP(DataObjectListJson(objects),
                                         "failed to marshal data objects"));
  });
}

char* DocumentGetDataObjectByUUID(uint64_t document, const char* uuid) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto object = MORVIX_TRY_WRAP(doc->GetDataObjectByUuid(HostText(uuid)),
                                  "failed to get data object by UUID");
    return NewHostString(MORVIX_TRY_WRAP(DataObjectJson(object),
                                         "failed to marshal data object"));
  });
}

// The uuid goes through the same lookup as in DocumentGetDataObjectByUUID, so it is matched as the
// uuid of a data object. The difference lies in the form of the answer: a list instead of a bare
// object.
char* DocumentGetDataObjectsByGroupUUID(uint64_t document, const char* uuid) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto object = MORVIX_TRY_WRAP(doc->GetDataObjectByUuid(HostText(uuid)),
                                  "failed to get data object by UUID");
    // The braces make a list of one, so a successful answer holds exactly one object.
    return NewHostString(MORVIX_TRY_WRAP(DataObjectListJson({object}),
                                         "failed to marshal data objects"));
  });
}

// The parent id is passed on at its full 64 bits, whereas DocumentDeleteDataObject takes a 32-bit
// id.
char* GetDataObjectsByParentID(uint64_t document, uint64_t parentId) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto objects = MORVIX_TRY_WRAP(doc->GetDataObjectsByParentID(parentId),
                                   "failed to get data objects by parent");
    return NewHostString(MORVIX_TRY_WRAP(DataObjectListJson(objects),
                                         "failed to marshal data objects"));
  });
}

char* DocumentCreateDataObject(uint64_t document, const char* dataObjectJson) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // The handle is acquired before the text is parsed, so a call with both a bad handle and bad
    // JSON reports the handle.
    morvix::model::DataObject object =
        MORVIX_TRY_WRAP(ParseDataObject(HostText(dataObjectJson)),
                        "failed to parse data object JSON");
    MORVIX_TRY_WRAP(doc->CreateDataObject(object),
                    "failed to create data object");
    // Written from the same local that went through the create, so whatever the model set on it
    // shows in the answer. The create has already succeeded here: a marshalling failure answers
    // NULL although the object was accepted.
    return NewHostString(MORVIX_TRY_WRAP(
        DataObjectJson(object), "failed to marshal created data object"));
  });
}

// The second argument is ignored. Which object is updated depends on the JSON alone, so a host
// that passes an id there must also put it in the text.
char* DocumentUpdateDataObject(uint64_t document, uint64_t /*unused*/,
                               const char* dataObjectJson) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    morvix::model::DataObject object =
        MORVIX_TRY_WRAP(ParseDataObject(HostText(dataObjectJson)),
                        "failed to parse data object JSON");
    MORVIX_TRY_WRAP(doc->UpdateDataObject(object),
                    "failed to update data object");
    // The answer is the parsed object as it stands after the update, not a fresh read from the
    // document. As with the create, a failure at this step comes after the change was accepted.
    return NewHostString(MORVIX_TRY_WRAP(
        DataObjectJson(object), "failed to marshal updated data object"));
  });
}

// Answers 1 or 0 and no JSON, since no object is left to describe.
int DocumentDeleteDataObject(uint64_t document, uint32_t id) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    MORVIX_TRY_WRAP(doc->DeleteDataObject(id), "failed to delete data object");
    return 1;
  });
}

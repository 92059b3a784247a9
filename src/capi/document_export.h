// The frames of the exports that work on one document: the document handle
// acquired for the call, the model's answer wrapped with the export's phrase,
// the result handed to the host.
#ifndef MORVIX_CAPI_DOCUMENT_EXPORT_H_
#define MORVIX_CAPI_DOCUMENT_EXPORT_H_

#include <cstdint>
#include <string_view>

#include "capi/export.h"
#include "capi/handles.h"

namespace morvix::capi {

// `get(document)` (failures as "<get_phrase>: ...") written by `to_json`
// (failures as "<marshal_phrase>: ..."), as a new host string.
template <typename Get, typename ToJson>
char* DocumentJsonExport(uint64_t document, std::string_view get_phrase,
                         Get&& get, std::string_view marshal_phrase,
                         ToJson&& to_json) noexcept {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto value = MORVIX_TRY_WRAP(get(*doc), get_phrase);
    return NewHostString(MORVIX_TRY_WRAP(to_json(value), marshal_phrase));
  });
}

// `change(document)` -> Status; 1 when it succeeds, else 0 with its error.
template <typename Change>
int DocumentChangeExport(uint64_t document, Change&& change) noexcept {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    MORVIX_TRY(change(*doc));
    return 1;
  });
}

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_DOCUMENT_EXPORT_H_

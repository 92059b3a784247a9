// Content exceptions (open ones listed, closing one, replacing all) and
// recording one data exception.
#include <cstdint>
#include <string>

#include "capi/export.h"
#include "capi/extraction_json.h"
#include "capi/handles.h"
#include "model/data_object.h"
#include "model/document.h"
#include "model/review_records.h"
#include "morvix/morvix.h"

using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::Run;

// Lists, closes and replaces a document's content exceptions and records single data exceptions.
// Each export resolves the document, turns the host's text into model values where it takes JSON,
// calls one model operation and answers 1 or a JSON text. Failures are wrapped with the step that
// failed and come back as 0 or NULL.
char* GetOpenExceptions(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto open = MORVIX_TRY_WRAP(doc->GetOpenExceptions(),
                                "failed to get open exceptions");
    return NewHostString(
        MORVIX_TRY_WRAP(morvix::capi::OpenExceptionListJson(open),
                        "failed to marshal exceptions"));
  });
}

int CloseException(uint64_t document, uint32_t exceptionId,
                   const char* closingComment) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // A NULL comment is passed on as "", so the model cannot tell a missing comment from an empty
    // one.
    MORVIX_TRY_WRAP(doc->CloseException(exceptionId, HostText(closingComment)),
                    "failed to close exception");
    return 1;
  });
}

int ReplaceAllExceptions(uint64_t document, const char* exceptionsJson) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // The whole list is parsed before the stored one is touched, so one bad element leaves the old
    // exceptions in place. The JSON text null parses to an empty list, which is still handed on as
    // the replacement.
    auto exceptions = MORVIX_TRY_WRAP(
        morvix::capi::ParseExceptionList(HostText(exceptionsJson)),
        "failed to parse exceptions JSON");
    MORVIX_TRY_WRAP(doc->ReplaceExceptions(std::move(exceptions)),
                    "failed to replace exceptions");
    return 1;
  });
}

int CreateDataException(uint64_t document, const char* exceptionJson) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // The JSON text null gives an exception with default fields, which is passed on to be created
    // like any other.
    morvix::model::DataException exception = MORVIX_TRY_WRAP(
        morvix::capi::ParseDataException(HostText(exceptionJson)),
        "failed to parse exception JSON");
    MORVIX_TRY_WRAP(doc->CreateDataException(exception),
                    "failed to create data exception");
    return 1;
  });
}

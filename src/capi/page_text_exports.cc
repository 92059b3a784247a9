// The text of a document without walking its tree: pages laid out by the
// pretty printer, and the flat list of every node's text with its depth.
#include <string>
#include <vector>

#include "capi/export.h"
#include "capi/handles.h"
#include "common/json_writer.h"
#include "model/document.h"
#include "morvix/morvix.h"
#include "service/pretty_printer.h"

namespace morvix::capi {
namespace {

// Each line becomes an object with its keys in ascending order, from "content" to "typeId". The
// error is wrapped here, so callers need not add a message of their own.
Result<std::string> DocumentLinesJson(
    const std::vector<model::DocumentLine>& lines) {
  return WrapError(
      JsonArrayText(lines,
                    [](JsonWriter& w, const model::DocumentLine& line) {
                      w.BeginObject().Key("content").String(line.Content);
                      w.Key("id").Int(line.ID).Key("level").Int(line.Level);
                      w.Key("nodeType").String(line.NodeType);
                      w.Key("typeId").Int(line.TypeID).EndObject();
                    }),
      "failed to marshal lines");
}

// The printer's text, read under the document's shared lock.
template <typename Print>
Result<std::string> PrettyText(model::Document& doc, Print&& print) {
  // Declared outside the lambda because the callback can return only a Status; the text gets out
  // through the captured reference.
  std::string text;
  MORVIX_TRY(
      doc.ReadRepositories([&](model::RepositoryManager& repos) -> Status {
        // On a printing error the macro returns from the lambda, not from PrettyText, so the
        // assignment is skipped and the error becomes the callback's Status.
        text = MORVIX_TRY(print(service::DefaultPrettyPrinter(), repos));
        return Status();
      }));
  return text;
}

}  // namespace
}  // namespace morvix::capi

using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::NewHostString;
using morvix::capi::Run;
using morvix::model::RepositoryManager;
using morvix::service::PrettyPrintService;

// Answers the printer's plain text, not JSON. The page index is handed on unchanged, so the
// printer decides what an index outside the document gives.
char* GetPrettyPage(uint64_t document, int pageIndex) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    const std::string text = MORVIX_TRY_WRAP(
        morvix::capi::PrettyText(
            *doc,
            [&](const PrettyPrintService& printer, RepositoryManager& repos) {
              return printer.GetPrettyPage(repos, pageIndex);
            }),
        "failed to get pretty page");
    return NewHostString(text);
  });
}

// Same path as the single page, but the printer lays out the whole document and answers one
// string, not a list of pages.
char* GetPrettyPages(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    const std::string text = MORVIX_TRY_WRAP(
        morvix::capi::PrettyText(
            *doc,
            [](const PrettyPrintService& printer, RepositoryManager& repos) {
              return printer.GetPrettyPages(repos);
            }),
        "failed to get pretty pages");
    return NewHostString(text);
  });
}

// The document's lines are fetched first and turned into JSON afterwards, each step with its own
// message.
char* GetDocumentLines(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    const auto lines = MORVIX_TRY_WRAP(doc->GetLines(), "failed to get lines");
    // A plain MORVIX_TRY is enough, since DocumentLinesJson has already put "failed to marshal
    // lines" on its error; wrapping again would double the message.
    return NewHostString(MORVIX_TRY(morvix::capi::DocumentLinesJson(lines)));
  });
}

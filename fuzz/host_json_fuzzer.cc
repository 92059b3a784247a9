// JSON texts a host passes to the C interface: options of a new document,
// content parts, metadata, source, processing steps, external data, notes,
// features, tags, tag instances and boxes, each stored on a fresh document
// and read back.
#include <morvix/morvix.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "handle_check.h"

namespace {

constexpr size_t kMaxJsonBytes = 8192;

void Drop(char* text) { FreeString(text); }

// Tag instances come with new handles of their nodes.
void DropTagInstances(char* instances) {
  if (instances == nullptr) return;
  // With exceptions turned off, a text that does not parse gives a discarded value, which the
  // array test below turns away.
  const auto list = nlohmann::json::parse(instances, nullptr, false);
  FreeString(instances);
  if (!list.is_array()) return;
  for (const auto& instance : list) {
    if (!instance.is_object() || !instance.contains("nodeHandles")) continue;
    for (const auto& handle : instance["nodeHandles"]) {
      if (handle.is_number_unsigned()) FreeHandle(handle.get<uint64_t>());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxJsonBytes) return -1;
  // Declared before the document is made, so its destructor compares the counts after the frees
  // below, and on the early return too.
  const morvix::fuzz::HandleCheck handles;
  // The copy adds the terminating zero the C interface needs; the library reads the input only up
  // to its first zero byte.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* json = text.c_str();

  uint64_t doc = CreateDocument(json);
  // Most inputs are not valid options, so a plain document stands in and the same text still
  // reaches the setters below.
  if (doc == 0) doc = CreateDocument(nullptr);
  if (doc == 0) return 0;
  const uint64_t root =
      DocumentCreateNodeWithOptions(doc, "root", "", 0, 0, -1);
  (void)SetDocumentContentNode(doc, root);
  const uint64_t node = AddChildContent(root, "line", "text", -1);

  (void)SetNodeContentParts(node, json);
  (void)SetDocumentMetadata(doc, "key", json);
  (void)SetDocumentSource(doc, json);
  (void)SetDocumentProcessingSteps(doc, json);
  (void)SetExternalData(doc, "key", json);
  (void)DocumentCreateNote(doc, json);
  (void)DocumentUpdateNote(doc, json);
  Drop(AddNodeFeature(node, "type", "name", json, 0, 0));
  // A different name from the call above makes this a new feature; with the same key the value
  // would only be appended and the flags ignored.
  Drop(AddNodeFeature(node, "type", "single", json, 1, 1));
  (void)SetNodeFeature(node, "other", "name", json);
  (void)TagNode(node, "tag", json);
  (void)AddTag(node, json);
  (void)UpdateNodeTag(node, "tag", json);
  (void)AddTagInstance(doc, "tag", json);
  (void)SetNodeBBox(node, json);

  Drop(GetDocumentMetadata(doc));
  Drop(GetDocumentSource(doc));
  Drop(GetDocumentProcessingSteps(doc));
  Drop(GetExternalData(doc, "key"));
  Drop(DocumentGetAllNotes(doc));
  Drop(GetNodeContentParts(node));
  Drop(GetAllNodeFeatures(node));
  Drop(GetNodeTags(node));
  // Drop alone would free the text but leave the node handles listed in it registered, and the
  // handle check would abort.
  DropTagInstances(GetTagInstances(doc, "tag"));
  Drop(GetNodeBBox(node));
  Drop(NodeToDict(node));
  Drop(GetDocumentStatistics(doc));

  (void)CloseDocument(doc);
  // Node handles outlive CloseDocument, so both still have to be freed here.
  FreeHandle(node);
  FreeHandle(root);
  // Errors from refused texts stay with the thread until cleared, so this keeps them from the next
  // input.
  ClearError();
  return 0;
}

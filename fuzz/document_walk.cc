/*
 * Drives a document through the C interface and gives back the memory and handles it receives:
 * texts go through Drop, handle arrays through DropAll, single handles straight to FreeHandle.
 * ReadDocument and Walk leave the caller's document open, while SaveCloseAndReopen closes it and
 * so has to come last. Walk's result is meant for that last call, where it decides whether a saved
 * file that does not open ends the process.
 */
#include "document_walk.h"

#include <morvix/morvix.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace morvix::fuzz {
namespace {

constexpr size_t kMaxWalkedNodes = 64;

void Drop(char* text) { FreeString(text); }

// Frees the handles first and the array last, since the array is what names them. An empty or
// failed list arrives as null with count 0, which skips the loop.
void DropAll(uint64_t* handles, int count) {
  for (int i = 0; i < count; ++i) FreeHandle(handles[i]);
  FreeHandleArray(handles);
}

void ReadNode(uint64_t node) {
  Drop(GetNodeType(node));
  Drop(GetNodeContent(node));
  Drop(GetNodeContentParts(node));
  Drop(GetNodeAllContent(node, " ", 0));
  Drop(GetNodeTags(node));
  Drop(GetAllNodeFeatures(node));
  Drop(GetNodeBBox(node));
  Drop(NodeToDict(node));
  (void)GetNodeDepth(node);
  (void)GetNodePage(node);
  int count = 0;
  uint64_t* ancestors = GetNodeAncestors(node, &count);
  DropAll(ancestors, count);
  const uint64_t next = GetNextNode(node, "*", 0, 0, 1);
  FreeHandle(next);
}

// Matches on the message text because the error code has no value of its own for a damaged
// database.
bool LastErrorSaysDamaged() {
  char* message = MorvixGetLastErrorMessage();
  const bool damaged =
      message != nullptr &&
      std::strstr(message, "database disk image is malformed") != nullptr;
  FreeString(message);
  return damaged;
}

const std::string& SavePath() {
  // Built once and kept for the life of the process, so each input reuses one file name; the
  // process id keeps parallel runs apart.
  static const std::string* path = [] {
    const char* dir = std::getenv("TMPDIR");
    return new std::string(std::string(dir != nullptr && *dir ? dir : "/tmp") +
                           "/document-fuzz-" + std::to_string(getpid()) +
                           ".mrvx");
  }();
  return *path;
}

}  // namespace

void ReadDocument(uint64_t doc) {
  Drop(GetDocumentUUID(doc));
  Drop(GetDocumentVersion(doc));
  Drop(GetDocumentMetadata(doc));
  Drop(GetDocumentSource(doc));
  Drop(GetDocumentLabels(doc));
  Drop(GetDocumentStatistics(doc));
  Drop(GetDocumentProcessingSteps(doc));
  Drop(GetExternalDataKeys(doc));
  Drop(GetNodeTypesWithCounts(doc));
  Drop(GetDocumentAllTags(doc));
  Drop(GetAllFeatures(doc));
  Drop(GetFeatureTypesWithCounts(doc));
  Drop(DocumentGetAllNotes(doc));
  Drop(DocumentListAuditRevisions(doc));
  Drop(DocumentGetNativeDocuments(doc));
}

bool Walk(uint64_t doc) {
  bool damaged = false;
  std::vector<uint64_t> queue;
  const uint64_t root = GetDocumentContentNode(doc);
  if (root != 0) queue.push_back(root);
  // Indexes rather than iterates, because push_back in the body can reallocate the queue.
  for (size_t i = 0; i < queue.size(); ++i) {
    const uint64_t node = queue[i];
    if (i < kMaxWalkedNodes) {
      ReadNode(node);
      int count = 0;
      uint64_t* children = GetNodeChildren(node, &count);
      for (int c = 0; c < count; ++c) {
        // The queue owns the handles it holds, so one that does not fit is freed here: a root with
        // 100 children keeps 63 and frees 37.
        if (queue.size() < kMaxWalkedNodes) {
          queue.push_back(children[c]);
        } else {
          FreeHandle(children[c]);
        }
      }
      FreeHandleArray(children);
    }
  }
  if (root != 0) {
    FreeHandle(AddChildContent(root, "fuzz", "added", -1));
    // The message is read only when this call failed, as a success would leave an older error in
    // place.
    damaged = PreloadForLabelling(doc) != 0 && LastErrorSaysDamaged();
    int count = 0;
    uint64_t* all = GetNodeDescendants(root, &count);
    DropAll(all, count);
  }
  for (uint64_t node : queue) FreeHandle(node);
  return damaged;
}

void SaveCloseAndReopen(uint64_t doc, bool damaged) {
  const std::string& path = SavePath();
  const bool saved = SaveDocument(doc, path.c_str()) == 0;
  (void)CloseDocument(doc);
  if (!saved) return;
  // Opens a detached copy, so the edit made by the second Walk never reaches the saved file.
  const uint64_t again = OpenDocument(path.c_str(), 1, 0, 0);
  if (again == 0) {
    if (damaged) {
      std::remove(path.c_str());
      return;
    }
    char* message = MorvixGetLastErrorMessage();
    std::fprintf(stderr, "saved document does not open: %s\n", message);
    std::abort();
  }
  ReadDocument(again);
  (void)Walk(again);
  (void)CloseDocument(again);
  std::remove(path.c_str());
}

}  // namespace morvix::fuzz

// What the document-reading fuzz targets do with a document they opened or
// built: read its document-wide lists, walk a bounded part of its tree, make
// one edit, save it, close it, open the saved file (which must succeed) and
// read that again.
#ifndef MORVIX_FUZZ_DOCUMENT_WALK_H_
#define MORVIX_FUZZ_DOCUMENT_WALK_H_

#include <cstdint>

namespace morvix::fuzz {

// Reads the document's own values and every document-wide list.
void ReadDocument(uint64_t doc);

// Visits the tree breadth first from the root (a bounded number of nodes),
// adds a child to the root, preloads and lists every descendant. True when
// SQLite found the document's database damaged while reading the tree.
bool Walk(uint64_t doc);

// Saves `doc` to a file of this process, closes it and, when it was saved,
// opens the file again, reads and walks it, closes it and removes the file.
// Aborts when a saved file does not open, unless the document was found
// `damaged`: a write into a damaged database can damage it further.
void SaveCloseAndReopen(uint64_t doc, bool damaged);

}  // namespace morvix::fuzz

#endif  // MORVIX_FUZZ_DOCUMENT_WALK_H_

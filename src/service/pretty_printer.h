// The pretty printer: a document's pages as plain text laid out like the
// page, one text line per "line" node, its "word" nodes placed at columns
// proportional to their boxes' horizontal position, so that tables and
// indented blocks keep their shape in a fixed-width view.
#ifndef MORVIX_SERVICE_PRETTY_PRINTER_H_
#define MORVIX_SERVICE_PRETTY_PRINTER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/error.h"

namespace morvix::model {
class RepositoryManager;
}  // namespace morvix::model

namespace morvix::service {

// Stateless apart from its width; one instance serves every thread. It reads
// through the repositories only, and takes no lock of its own.
//
// The pages are the children of the first root node. A page's text is one
// line per "line" descendant: "('<line id>')" and then the line's words by
// their box's left edge, each at column (x1 - page min x1) * scale, where the
// scale fits the page's words into the target width, and never less than
// one space after the word before. A page without words is its nodes'
// contents joined by single spaces. Coordinates that are not finite count
// as missing, and no column goes past kMaxColumn. A text longer than the
// printer's bound (a line holds the words of the lines nested in it, so a
// crafted tree can ask for far more text than it holds) fails with "page
// text exceeds <max bytes> bytes".
class PrettyPrintService {
 public:
  // Farthest column a word is placed at, whatever its coordinates.
  static constexpr int64_t kMaxColumn = 4096;

  // Longest text the process-wide printer returns.
  static constexpr size_t kMaxTextBytes = size_t{256} << 20;

  explicit PrettyPrintService(double target_width,
                              size_t max_text_bytes = kMaxTextBytes)
      : width_(target_width), max_text_bytes_(max_text_bytes) {}

  // The text of the page at `page_index` (from 0). Without a root node the
  // empty text; an index outside the pages fails with "page index <i> out
  // of range (0-<pages - 1>)". Failures reading the roots or the pages come
  // back unchanged; read failures inside a page are absorbed (no children,
  // no box).
  Result<std::string> GetPrettyPage(model::RepositoryManager& repos,
                                    int64_t page_index) const;
  // Every page's text, each after "--- Page <n> ---\n" (n from 1), the pages
  // separated by "\n\n"; the empty text without pages or root.
  Result<std::string> GetPrettyPages(model::RepositoryManager& repos) const;

 private:
  double width_;
  size_t max_text_bytes_;
};

// The process-wide instance, 250 columns wide.
const PrettyPrintService& DefaultPrettyPrinter();

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_PRETTY_PRINTER_H_

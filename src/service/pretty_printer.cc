#include "service/pretty_printer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/bounding_box_repository.h"
#include "model/node_repositories.h"
#include "model/repository_manager.h"

namespace morvix::service {
namespace {

constexpr std::string_view kLineType = "line";
constexpr std::string_view kWordType = "word";

// A node below a page, with its depth under the page (children are 1).
struct PageNode {
  model::NodeRecord node;
  int64_t depth = 0;
};

// Everything below `page_id` in pre-order (children by index). A node whose
// children cannot be read counts as a leaf; a node met twice (only a damaged
// file links one so) is walked once.
std::vector<PageNode> WalkPage(model::NodeNavigator& nav, int64_t page_id) {
  std::vector<PageNode> out;
  std::vector<PageNode> pending;
  std::unordered_set<int64_t> seen{page_id};
  auto push_children = [&](int64_t id, int64_t depth) {
    Result<model::NodeRecords> children = nav.GetChildren(id);
    if (!children.has_value()) return;
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
      pending.push_back(PageNode{std::move(*it), depth});
    }
  };
  push_children(page_id, 1);
  while (!pending.empty()) {
    PageNode next = std::move(pending.back());
    pending.pop_back();
    if (!seen.insert(next.node.Row.ID).second) continue;
    const int64_t id = next.node.Row.ID;
    const int64_t depth = next.depth;
    out.push_back(std::move(next));
    push_children(id, depth + 1);
  }
  return out;
}

// The page's own content and every node's below it, the empty ones left out,
// joined by single spaces.
std::string ContentText(const model::NodeRecord& page,
                        const std::vector<PageNode>& nodes) {
  std::string text = page.Content.str();
  for (const PageNode& n : nodes) {
    if (n.node.Content.empty()) continue;
    if (!text.empty()) text += ' ';
    text += n.node.Content;
  }
  return text;
}

// The horizontal edges of a word's box; a missing box, one that cannot be
// read and a coordinate that is not finite give nothing.
struct WordEdges {
  std::optional<double> x1;
  std::optional<double> x2;
};

std::optional<double> FiniteCoordinate(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

WordEdges ReadEdges(model::RectangularBoundingBoxRepository& boxes,
                    int64_t node_id) {
  auto box = boxes.GetByContentNodeID(node_id);
  if (!box.has_value() || !box->has_value()) return {};
  return {FiniteCoordinate((*box)->X1), FiniteCoordinate((*box)->X2)};
}

// The whole part of (x1 - min_x) * scale, within [0, kMaxColumn]; what
// overflows or is not a number never reaches the integer conversion.
int64_t WordColumn(double x1, double min_x, double scale) {
  const double column = (x1 - min_x) * scale;
  if (!(column > 0)) return 0;
  if (column >= static_cast<double>(PrettyPrintService::kMaxColumn)) {
    return PrettyPrintService::kMaxColumn;
  }
  return static_cast<int64_t>(column);
}

struct PlacedWord {
  double x1;
  std::string_view content;
};

Status CheckTextSize(size_t size, size_t max_bytes) {
  if (size <= max_bytes) return {};
  return Fail(Errorf("page text exceeds {} bytes", max_bytes));
}

// Appends "('<id>')", the words by x1 each at its column and at least one
// space after the one before, and "\n"; fails once `text` would pass
// `max_bytes`.
Status AppendLine(int64_t line_id, std::vector<PlacedWord> words, double min_x,
                  double scale, size_t max_bytes, std::string& text) {
  text += "('";
  if (line_id != 0) text += std::to_string(line_id);
  text += "')";
  std::stable_sort(
      words.begin(), words.end(),
      [](const PlacedWord& a, const PlacedWord& b) { return a.x1 < b.x1; });
  int64_t counter = 0;
  for (const PlacedWord& word : words) {
    const int64_t column = WordColumn(word.x1, min_x, scale);
    const auto spaces =
        static_cast<size_t>(std::max<int64_t>(column - counter, 1));
    MORVIX_TRY(
        CheckTextSize(text.size() + spaces + word.content.size(), max_bytes));
    text.append(spaces, ' ');
    text += word.content;
    counter = column + static_cast<int64_t>(word.content.size());
  }
  text += '\n';
  return CheckTextSize(text.size(), max_bytes);
}

// For each node of a pre-order walk, the position after its last descendant.
std::vector<size_t> SubtreeEnds(const std::vector<PageNode>& nodes) {
  std::vector<size_t> ends(nodes.size(), nodes.size());
  std::vector<size_t> open;
  for (size_t j = 0; j < nodes.size(); ++j) {
    while (!open.empty() && nodes[open.back()].depth >= nodes[j].depth) {
      ends[open.back()] = j;
      open.pop_back();
    }
    open.push_back(j);
  }
  return ends;
}

// Appends the text of `page` to `text`, failing once `text` would pass
// `max_bytes`.
Status AppendPageText(model::RepositoryManager& repos,
                      const model::NodeRecord& page, double width,
                      size_t max_bytes, std::string& text) {
  const std::vector<PageNode> nodes = WalkPage(repos.Navigation(), page.Row.ID);
  const bool has_word =
      std::any_of(nodes.begin(), nodes.end(),
                  [](const PageNode& n) { return n.node.Type == kWordType; });
  if (!has_word) {
    const std::string content = ContentText(page, nodes);
    MORVIX_TRY(CheckTextSize(text.size() + content.size(), max_bytes));
    text += content;
    return {};
  }

  // The extent of the words that have both edges; `placed` lists the
  // positions of the words that have a left edge, in walk order.
  std::vector<WordEdges> edges(nodes.size());
  std::vector<size_t> placed;
  std::optional<double> min_x;
  std::optional<double> max_x;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].node.Type != kWordType) continue;
    edges[i] = ReadEdges(repos.BoundingBoxes(), nodes[i].node.Row.ID);
    if (edges[i].x1.has_value()) placed.push_back(i);
    if (!edges[i].x1.has_value() || !edges[i].x2.has_value()) continue;
    if (!min_x.has_value() || *edges[i].x1 < *min_x) min_x = edges[i].x1;
    if (!max_x.has_value() || *edges[i].x2 > *max_x) max_x = edges[i].x2;
  }
  const double left = min_x.value_or(0);
  double scale = 1;
  if (min_x.has_value() && max_x.has_value() && *min_x < *max_x) {
    scale = width / (*max_x - *min_x);
  }

  const std::vector<size_t> ends = SubtreeEnds(nodes);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].node.Type != kLineType) continue;
    // The line's words: the placed words among its descendants.
    std::vector<PlacedWord> words;
    for (auto it = std::upper_bound(placed.begin(), placed.end(), i);
         it != placed.end() && *it < ends[i]; ++it) {
      words.push_back(
          PlacedWord{*edges[*it].x1, nodes[*it].node.Content.view()});
    }
    MORVIX_TRY(AppendLine(nodes[i].node.Row.ID, std::move(words), left, scale,
                          max_bytes, text));
  }
  return {};
}

// The children of the first root, or nothing when there is no root.
Result<std::optional<model::NodeRecords>> ReadPages(
    model::RepositoryManager& repos) {
  model::NodeRecords roots = MORVIX_TRY(repos.Navigation().FindRootNodes());
  if (roots.empty()) return std::nullopt;
  return MORVIX_TRY(repos.Navigation().GetChildren(roots.front().Row.ID));
}

}  // namespace

Result<std::string> PrettyPrintService::GetPrettyPage(
    model::RepositoryManager& repos, int64_t page_index) const {
  std::optional<model::NodeRecords> pages = MORVIX_TRY(ReadPages(repos));
  if (!pages.has_value()) return std::string();
  const auto count = static_cast<int64_t>(pages->size());
  if (page_index < 0 || page_index >= count) {
    return Fail(
        Errorf("page index {} out of range (0-{})", page_index, count - 1));
  }
  std::string text;
  MORVIX_TRY(AppendPageText(repos, (*pages)[static_cast<size_t>(page_index)],
                            width_, max_text_bytes_, text));
  return text;
}

Result<std::string> PrettyPrintService::GetPrettyPages(
    model::RepositoryManager& repos) const {
  std::optional<model::NodeRecords> pages = MORVIX_TRY(ReadPages(repos));
  std::string text;
  if (!pages.has_value()) return text;
  for (size_t i = 0; i < pages->size(); ++i) {
    if (i > 0) text += "\n\n";
    text += fmt::format("--- Page {} ---\n", i + 1);
    MORVIX_TRY(
        AppendPageText(repos, (*pages)[i], width_, max_text_bytes_, text));
  }
  MORVIX_TRY(CheckTextSize(text.size(), max_text_bytes_));
  return text;
}

const PrettyPrintService& DefaultPrettyPrinter() {
  static const PrettyPrintService* const printer = new PrettyPrintService(250);
  return *printer;
}

}  // namespace morvix::service

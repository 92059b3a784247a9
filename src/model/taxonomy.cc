#include "model/taxonomy.h"

#include <vector>

namespace morvix::model {
namespace {

// Pre-order, top-level taxons in list order, a taxon's children before its
// next sibling; stops when `visit` returns true and gives that taxon.
// `Roots` is a const or mutable taxon list.
template <typename Roots, typename Visit>
auto WalkTaxons(Roots& roots, Visit&& visit) -> decltype(&roots.front()) {
  using Ptr = decltype(&roots.front());
  std::vector<Ptr> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it)
    stack.push_back(&*it);
  while (!stack.empty()) {
    Ptr taxon = stack.back();
    stack.pop_back();
    if (visit(*taxon)) return taxon;
    for (auto it = taxon->Children.rbegin(); it != taxon->Children.rend();
         ++it) {
      stack.push_back(&*it);
    }
  }
  return nullptr;
}

}  // namespace

Taxon* Taxonomy::FindTaxonByPath(std::string_view path) {
  return WalkTaxons(Taxons, [&](const Taxon& t) { return t.Path == path; });
}

const Taxon* Taxonomy::FindTaxonByPath(std::string_view path) const {
  return WalkTaxons(Taxons, [&](const Taxon& t) { return t.Path == path; });
}

int64_t Taxonomy::GetTotalTaxons() const {
  int64_t total = 0;
  WalkTaxons(Taxons, [&](const Taxon&) {
    ++total;
    return false;
  });
  return total;
}

std::string GetParentPath(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  return std::string(path.substr(0, slash));
}

}  // namespace morvix::model

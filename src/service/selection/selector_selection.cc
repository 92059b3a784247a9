#include "service/selection/selector_selection.h"

#include <bit>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "common/id_map.h"
#include "common/large_buffers.h"
#include "db/connection.h"
#include "model/errors.h"
#include "selector/engine.h"
#include "service/selection/node_adapters.h"

namespace morvix::service {
namespace {

// The default text form of a list or map value, element by element.
std::string OtherText(const model::JsonValue& json) {
  if (json.is_array()) {
    std::string out = "[";
    bool first = true;
    for (const model::JsonValue& item : json) {
      if (!first) out += ' ';
      first = false;
      out += OtherText(item);
    }
    return out + "]";
  }
  if (json.is_object()) {
    std::string out = "map[";
    bool first = true;
    for (const auto& [key, item] : json.items()) {
      if (!first) out += ' ';
      first = false;
      out += key + ":" + OtherText(item);
    }
    return out + "]";
  }
  return selector::TextForm(SelectorValueFromJson(json));
}

}  // namespace

selector::Value SelectorValueFromJson(const model::JsonValue& json) {
  switch (json.type()) {
    case model::JsonValue::value_t::boolean:
      return json.get<bool>();
    case model::JsonValue::value_t::number_integer:
    case model::JsonValue::value_t::number_unsigned:
    case model::JsonValue::value_t::number_float:
      return json.get<double>();
    case model::JsonValue::value_t::string:
      return json.get<std::string>();
    case model::JsonValue::value_t::array:
      return selector::OtherValue{"[]interface {}", OtherText(json)};
    case model::JsonValue::value_t::object:
      return selector::OtherValue{"map[string]interface {}", OtherText(json)};
    default:
      return std::monostate();
  }
}

selector::VariableMap SelectorVariablesFromJson(const model::JsonMap& json) {
  selector::VariableMap variables;
  for (const auto& [name, value] : json) {
    variables.emplace(name, SelectorValueFromJson(value));
  }
  return variables;
}

namespace {

// A node the engine handed back: a node of the loaded cache (by place), or
// one over a record.
struct Found {
  uint32_t place = model::CachedNodeView::kNoPlace;
  model::NodeRecord* record = nullptr;
};

// Hands the records of `found` to `sink` in `order` (none: as they are).
// The records are the selection's own and are read no more: each is moved
// out at its last place in the list, so that a record listed more than once
// is copied until then.
void HandOver(LargeVector<Found>& found,
              const std::optional<std::vector<size_t>>& order,
              const model::CachedNodeView* view, model::RecordSink& sink) {
  // Ids that only grow cannot repeat (the lookups list their nodes so).
  bool repeats = false;
  std::optional<int64_t> last;
  for (const Found& f : found) {
    if (f.record == nullptr) continue;
    if (last.has_value() && f.record->Row.ID <= *last) {
      repeats = true;
      break;
    }
    last = f.record->Row.ID;
  }
  // Under `repeats`: the places left of each record, by its address.
  IdMap<uint32_t> left;
  if (repeats) {
    for (const Found& f : found) {
      if (f.record == nullptr) continue;
      auto [count, fresh] = left.Insert(std::bit_cast<uint64_t>(f.record), 1);
      if (!fresh) ++*count;
    }
  }
  sink.Expect(found.size());
  constexpr size_t kAhead = 16;  // see CachedNodeView::Prefetch
  for (size_t n = 0; n < found.size(); ++n) {
    if (n + kAhead < found.size()) {
      const size_t ahead = n + kAhead;
      const Found& next = found[order.has_value() ? (*order)[ahead] : ahead];
      if (next.record == nullptr) view->Prefetch(next.place);
    }
    const Found& f = found[order.has_value() ? (*order)[n] : n];
    if (f.record == nullptr) {
      sink.Take(view->RecordAt(f.place));
    } else if (!repeats ||
               --*left.Find(std::bit_cast<uint64_t>(f.record)) == 0) {
      sink.Take(std::move(*f.record));
    } else {
      sink.Take(*f.record);
    }
  }
}

// The order of `found` by the numbering of the cache's tree, when every
// node is the cache's, numbered, and the numbering is document order: empty
// when they are in it already, else the positions in their new order.
// Nothing when the numbering cannot tell.
std::optional<std::vector<size_t>> NumberedOrder(
    const LargeVector<Found>& found, SelectionReads& reads) {
  if (found.empty()) return std::nullopt;
  const model::CachedNodeView::Numbering* numbering =
      reads.NumberFor(found.size());
  if (numbering == nullptr || !numbering->in_document_order) {
    return std::nullopt;
  }
  bool ordered = true;
  uint32_t last = 0;
  constexpr size_t kAhead = 16;  // numbers scattered as the places are
  for (size_t i = 0; i < found.size(); ++i) {
    if (i + kAhead < found.size() &&
        found[i + kAhead].place != model::CachedNodeView::kNoPlace) {
      __builtin_prefetch(&numbering->first[found[i + kAhead].place]);
    }
    const Found& f = found[i];
    if (f.place == model::CachedNodeView::kNoPlace) return std::nullopt;
    const uint32_t number = numbering->first[f.place];
    if (number == model::CachedNodeView::kNoPlace) return std::nullopt;
    if (number < last) ordered = false;
    last = number;
  }
  std::vector<size_t> order;
  if (ordered) return order;
  order.resize(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return numbering->first[found[a].place] < numbering->first[found[b].place];
  });
  return order;
}

model::TreePlace TreePlaceOf(const model::NodeRecord& record) {
  return {record.Row.ParentID, record.Row.Idx.value_or(0)};
}

}  // namespace

Status SelectorSelection::Run(const model::NodeRecord& start,
                              const model::RepositoryManagerPtr& repos,
                              std::string_view selector,
                              const model::JsonMap& variables,
                              model::RecordSink& sink) const {
  SelectionReads reads(repos.get());
  selector::Engine engine;
  engine.SetRepositories(std::make_shared<RepositoryManagerAdapter>(&reads));
  selector::NodePtr context = AdaptNode(start, &reads);
  selector::NodeList nodes = MORVIX_TRY(
      engine.Execute(context, selector, SelectorVariablesFromJson(variables)));
  const model::CachedNodeView* view = reads.cached();
  LargeVector<Found> found;
  found.reserve(nodes.size());
  found.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Every node the engine hands back was made by the adapters.
    const selector::SelectorNode& node = *nodes[i];
    if (typeid(node) == typeid(CachedNodeAdapter)) {
      found[i].place = static_cast<const CachedNodeAdapter&>(node).Place();
    } else if (typeid(node) == typeid(NodeAdapter)) {
      found[i].record = static_cast<const NodeAdapter&>(node).HeldRecord();
    } else {
      return Fail("selector returned a foreign node");
    }
  }

  // Nodes of the cache only, its tree numbered in document order: the
  // numbers give the order.
  if (const std::optional<std::vector<size_t>> by_number =
          NumberedOrder(found, reads)) {
    const std::vector<size_t>& order = *by_number;
    sink.Expect(found.size());
    constexpr size_t kAhead = 16;  // see CachedNodeView::Prefetch
    for (size_t n = 0; n < found.size(); ++n) {
      if (n + kAhead < found.size()) {
        const size_t ahead = n + kAhead;
        view->Prefetch(found[order.empty() ? ahead : order[ahead]].place);
      }
      const size_t i = order.empty() ? n : order[n];
      sink.Take(view->RecordAt(found[i].place));
    }
    return {};
  }

  // Ancestors come from the cache, from the parents the selection read, or
  // from the nodes found; only others are read. The nodes found are indexed
  // by id only once a few ancestors were missed: the climbs from a lookup's
  // nodes usually miss only the start and the nodes above it, and indexing
  // every node found would cost more than reading those.
  constexpr int kMissesBeforeIndexing = 8;
  IdMap<size_t> found_by_id;
  bool indexed = false;
  int misses = 0;
  const model::PlaceReader read = [&](int64_t id) -> Result<model::TreePlace> {
    if (view != nullptr) {
      const uint32_t place = view->PlaceOf(id);
      if (place == model::CachedNodeView::kNoPlace) return Fail(db::ErrNoRows);
      return model::TreePlace{view->ParentAt(place),
                              view->IndexAt(place).value_or(0)};
    }
    if (const model::NodeRecord* known = reads.ReadAsParent(id)) {
      return TreePlaceOf(*known);
    }
    if (!indexed && (repos == nullptr || ++misses > kMissesBeforeIndexing)) {
      indexed = true;
      for (size_t i = 0; i < found.size(); ++i) {
        if (found[i].record != nullptr) {
          found_by_id.Insert(std::bit_cast<uint64_t>(found[i].record->Row.ID),
                             i);
        }
      }
    }
    if (const size_t* i = found_by_id.Find(std::bit_cast<uint64_t>(id))) {
      return TreePlaceOf(*found[*i].record);
    }
    if (repos == nullptr) return Fail(model::ErrRepositoryNotInitialized);
    return TreePlaceOf(MORVIX_TRY(repos->Navigation().GetByID(id)));
  };
  const std::optional<std::vector<size_t>> order =
      MORVIX_TRY(model::DocumentOrderOf(
          found.size(),
          [&](size_t i) -> std::pair<int64_t, model::TreePlace> {
            const Found& f = found[i];
            if (f.record != nullptr) {
              return {f.record->Row.ID, TreePlaceOf(*f.record)};
            }
            return {view->IDAt(f.place),
                    model::TreePlace{view->ParentAt(f.place),
                                     view->IndexAt(f.place).value_or(0)}};
          },
          read));

  HandOver(found, order, view, sink);
  return {};
}

void InstallSelectorSelection() {
  static std::once_flag once;
  std::call_once(once, [] {
    model::SetSelectionEngine(std::make_shared<const SelectorSelection>());
  });
}

}  // namespace morvix::service

// Which data object each tagged value lands in, over random documents that
// mix every way a host tags a row: a group uuid, "" and none (a random
// one), AddTag with and without a group uuid, explicit cell indexes, lines
// that name their invoice on all, some or none of a row's tags (or name an
// invoice no tag makes), fields one and two levels below a taxon that is
// not a group, a group below such a taxon, a taxonomy whose top level is
// not a group, a second taxonomy that shares field names, and one group
// uuid given to groups of several taxa (a place, an invoice and its
// lines). Each document's stored objects are
// checked against what its tags say, not against a recorded answer, and a
// document whose tags of one row are reordered stores the same objects.
#include <re2/re2.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "extraction_cases.h"
#include "host.h"

namespace {

using extraction_cases::Objects;
using extraction_cases::RunWords;
using extraction_cases::StoredObject;
using extraction_cases::Word;

// The taxonomies, in two orders: the order changes nothing.
constexpr char kInvoices[] =
    R"({"Ref": "t", "Name": "T", "Taxons": [
          {"Name": "invoice", "Group": true, "Enabled": true, "Children": [
            {"Name": "number", "Enabled": true},
            {"Name": "total", "Enabled": true},
            {"Name": "addr", "Enabled": true, "Children": [
              {"Name": "city", "Enabled": true},
              {"Name": "geo", "Enabled": true, "Children": [
                {"Name": "lat", "Enabled": true}]},
              {"Name": "contacts", "Group": true, "Enabled": true,
               "Children": [{"Name": "name", "Enabled": true}]}]},
            {"Name": "lines", "Group": true, "Enabled": true, "Children": [
              {"Name": "desc", "Enabled": true},
              {"Name": "amount", "Enabled": true}]}]}]})";
constexpr char kReceipts[] =
    R"({"Ref": "r", "Name": "R", "Taxons": [
          {"Name": "receipt", "Group": true, "Enabled": true, "Children": [
            {"Name": "number", "Enabled": true},
            {"Name": "total", "Enabled": true}]}]})";
constexpr char kPlaces[] =
    R"({"Ref": "p", "Name": "P", "Taxons": [
          {"Name": "place", "Enabled": true, "Children": [
            {"Name": "city", "Enabled": true},
            {"Name": "zip", "Enabled": true}]}]})";

std::string Taxonomies(bool invoices_first) {
  return invoices_first ? std::string("[") + kInvoices + "," + kReceipts + "," +
                              kPlaces + "]"
                        : std::string("[") + kPlaces + "," + kReceipts + "," +
                              kInvoices + "]";
}

struct Field {
  const char* tag;
  const char* group;   // the path of the objects that hold it
  const char* pool;    // the first letter of its group uuids
  bool below_invoice;  // its objects hang under invoices
};
constexpr Field kFields[] = {
    {"invoice/number", "invoice", "I", false},
    {"invoice/total", "invoice", "I", false},
    {"invoice/addr/city", "invoice", "I", false},
    {"invoice/addr/geo/lat", "invoice", "I", false},
    {"invoice/addr/contacts/name", "invoice/addr/contacts", "C", true},
    {"invoice/lines/desc", "invoice/lines", "L", true},
    {"invoice/lines/amount", "invoice/lines", "L", true},
    {"receipt/number", "receipt", "R", false},
    {"receipt/total", "receipt", "R", false},
    {"place/city", "place", "P", false},
    {"place/zip", "place", "P", false},
};

// How a tag is made.
enum class Mode {
  kGroupUuid,        // TagNode with a "group_uuid"
  kEmptyGroupUuid,   // TagNode with "group_uuid": ""
  kRandomGroupUuid,  // TagNode without the key: a new random group uuid
  kAddTag,           // AddTag: no group uuid, no uuid of its own
  kAddTagGroupUuid,  // AddTag with a "group_uuid"
};

struct Tagged {
  const Field* field;
  Mode mode;
  std::string group_uuid;  // "" without one; a name of its own for random
  std::optional<int> cell_index;
  std::string parent;  // the parent group uuid it names, or ""
  std::string value;
  int cell = 0;  // the row the tag falls in, as the host numbers them
  // Whether a cell index of the host's gave that row: its own, or one of
  // an earlier tag of its name that its count follows.
  bool cell_asked = false;
};

bool HasGroupUuid(const Tagged& t) { return !t.group_uuid.empty(); }

std::string Describe(const std::vector<Tagged>& tags) {
  std::string out;
  for (const Tagged& t : tags) {
    static const char* const kModes[] = {"U", "E", "R", "A", "AU"};
    out += std::string(kModes[static_cast<int>(t.mode)]) + ":" +
           (HasGroupUuid(t) ? t.group_uuid + ":" : "") + t.field->tag;
    if (t.cell_index.has_value()) out += "#" + std::to_string(*t.cell_index);
    if (!t.parent.empty()) out += "^" + t.parent;
    out += "=" + t.value + " ";
  }
  return out;
}

bool TagNodeMode(Mode mode) {
  return mode != Mode::kAddTag && mode != Mode::kAddTagGroupUuid;
}

// Numbers the rows as the host does: a tag without a cell index takes the
// row after the last earlier tag of its name, counted within its group
// uuid, or among the tags without one.
void Number(std::vector<Tagged>& tags) {
  std::map<std::string, int> last;
  std::set<std::string> asked;
  for (Tagged& t : tags) {
    const std::string key = std::string(t.field->tag) + "|" + t.group_uuid;
    auto found = last.find(key);
    t.cell = t.cell_index.value_or(found == last.end() ? 0 : found->second + 1);
    last[key] = t.cell;
    if (t.cell_index.has_value()) asked.insert(key);
    t.cell_asked = asked.contains(key);
  }
}

// A row without a group uuid: its group's path and its row number.
std::string RowOf(const Tagged& t) {
  return std::string(t.field->group) + "|" + std::to_string(t.cell);
}

// The parent each tag's row hangs under: the one the tag names; for a tag
// without a group uuid that names none, the one its row's other tags name
// (the least where they name several).
std::vector<std::string> RowParents(const std::vector<Tagged>& tags) {
  std::map<std::string, std::string> named;
  for (const Tagged& t : tags) {
    if (HasGroupUuid(t) || t.parent.empty()) continue;
    auto [it, inserted] = named.try_emplace(RowOf(t), t.parent);
    if (!inserted && t.parent < it->second) it->second = t.parent;
  }
  std::vector<std::string> out;
  for (const Tagged& t : tags) {
    auto it = HasGroupUuid(t) || !t.parent.empty() ? named.end()
                                                   : named.find(RowOf(t));
    out.push_back(it == named.end() ? t.parent : it->second);
  }
  return out;
}

// A random document: 2-10 tags, each on a word of its own.
std::vector<Tagged> MakeDocument(std::mt19937& rng, int serial) {
  auto pick = [&](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
  };
  // The invoice each group below invoices names, if any (I9 names none
  // stored); "I" uuids are invoices' and, now and then, other taxa's.
  const char* const kParents[] = {"", "I1", "I2", "I3", "I9"};
  std::map<std::string, std::string> group_parent;
  for (const char* g : {"L1", "L2", "L3", "C1", "C2", "I1", "I2", "I3"}) {
    group_parent[g] = kParents[pick(5)];
  }

  std::vector<Tagged> tags;
  const int count = 2 + pick(9);
  for (int i = 0; i < count; ++i) {
    Tagged t;
    t.field = &kFields[pick(std::size(kFields))];
    t.mode = static_cast<Mode>(pick(5));
    t.value = "v" + std::to_string(i);
    if (t.mode == Mode::kGroupUuid || t.mode == Mode::kAddTagGroupUuid) {
      // One uuid across taxa: a place, a receipt, a line or a contact may
      // take an invoice's.
      std::string pool = t.field->pool;
      if (pool != "I" && pick(4) == 0) pool = "I";
      t.group_uuid =
          pool + std::to_string(1 + pick(t.field->below_invoice ? 3 : 2));
    } else if (t.mode == Mode::kRandomGroupUuid) {
      t.group_uuid =
          "random" + std::to_string(serial) + "." + std::to_string(i);
    }
    if (TagNodeMode(t.mode) && pick(7) == 0) t.cell_index = pick(3);
    tags.push_back(std::move(t));
  }
  Number(tags);
  // Parents: a group below invoices names one invoice on some of its tags;
  // a row without a group uuid names one on some of its tags, and now and
  // then a tag of it names another; a random group uuid names any.
  std::map<std::string, std::string> row_parent;
  for (Tagged& t : tags) {
    if (!t.field->below_invoice || !TagNodeMode(t.mode)) continue;
    if (t.mode == Mode::kGroupUuid) {
      if (pick(2) == 0) t.parent = group_parent[t.group_uuid];
    } else if (t.mode == Mode::kRandomGroupUuid) {
      if (pick(2) == 0) t.parent = kParents[pick(5)];
    } else {
      const std::string& own =
          row_parent.try_emplace(RowOf(t), kParents[pick(5)]).first->second;
      const int how = pick(6);
      if (how < 3) {
        t.parent = own;
      } else if (how == 3) {
        t.parent = kParents[pick(5)];
      }
    }
  }
  return tags;
}

std::vector<Word> Words(const std::vector<Tagged>& tags,
                        std::deque<std::string>& texts) {
  std::vector<Word> words;
  for (const Tagged& t : tags) {
    std::string options;
    auto add = [&](const std::string& member) {
      options += (options.empty() ? "" : ", ") + member;
    };
    switch (t.mode) {
      case Mode::kGroupUuid:
      case Mode::kAddTagGroupUuid:
        add(R"("group_uuid": ")" + t.group_uuid + "\"");
        break;
      case Mode::kEmptyGroupUuid:
        add(R"("group_uuid": "")");
        break;
      default:
        break;
    }
    if (t.cell_index.has_value()) {
      add(R"("cell_index": )" + std::to_string(*t.cell_index));
    }
    if (!t.parent.empty()) add(R"("parent_group_uuid": ")" + t.parent + "\"");
    const bool add_tag =
        t.mode == Mode::kAddTag || t.mode == Mode::kAddTagGroupUuid;
    texts.push_back((add_tag ? "+" : "") + std::string(t.field->tag));
    const char* tag = texts.back().c_str();
    texts.push_back(t.value);
    const char* value = texts.back().c_str();
    texts.push_back(options);
    words.push_back({tag, value, texts.back().c_str()});
  }
  return words;
}

// Checks every rule a document's stored objects must keep.
void ExpectGroupedAsTagged(const std::vector<Tagged>& tags,
                           const std::vector<StoredObject>& objects) {
  const std::vector<std::string> parents_of = RowParents(tags);
  std::map<std::string, size_t> by_value;
  for (size_t k = 0; k < tags.size(); ++k) by_value[tags[k].value] = k;
  std::map<std::string, std::vector<size_t>> objects_of_value;
  std::map<std::string, size_t> by_uuid;
  bool any_invoice = false;
  for (size_t i = 0; i < objects.size(); ++i) {
    by_uuid.emplace(objects[i].uuid, i);
    any_invoice = any_invoice || objects[i].path == "invoice";
    for (const auto& [path, value] : objects[i].values) {
      objects_of_value[value].push_back(i);
    }
  }
  // The invoice a group uuid names: the object of its first row of invoice
  // fields, which keeps the uuid or, renamed apart from another taxon's
  // object of that uuid, was built with it.
  std::map<std::string, std::pair<int, size_t>> invoice_of_uuid;
  for (const Tagged& t : tags) {
    if (!HasGroupUuid(t) || std::string(t.field->group) != "invoice" ||
        objects_of_value[t.value].size() != 1) {
      continue;
    }
    const size_t held = objects_of_value[t.value].front();
    auto [it, inserted] =
        invoice_of_uuid.try_emplace(t.group_uuid, t.cell, held);
    if (!inserted && t.cell < it->second.first) it->second = {t.cell, held};
  }

  // The invoices the tags make: a parent uuid naming none of them names a
  // missing parent.
  std::set<std::string> invoices;
  for (const Tagged& t : tags) {
    if (HasGroupUuid(t) && std::string(t.field->group) == "invoice") {
      invoices.insert(t.group_uuid);
    }
  }

  for (size_t i = 0; i < objects.size(); ++i) {
    const StoredObject& o = objects[i];
    // The groups and rows whose values the object holds, and whether one
    // is a row naming a missing parent.
    std::set<std::string> members;
    bool missing_parent_row = false;
    std::map<std::string, std::vector<const Tagged*>> by_field;
    std::set<std::string> group_uuids;
    std::set<std::string> parents;
    std::set<int> rows;
    bool rows_asked = false;
    for (const auto& [path, value] : o.values) {
      auto found = by_value.find(value);
      if (found == by_value.end()) {
        ADD_FAILURE() << "a value nobody tagged: " << value;
        continue;
      }
      const Tagged& t = tags[found->second];
      EXPECT_EQ(path, t.field->tag) << value;
      EXPECT_EQ(o.path, t.field->group) << value;
      by_field[path].push_back(&t);
      if (HasGroupUuid(t)) {
        group_uuids.insert(t.group_uuid);
      } else {
        rows.insert(t.cell);
        rows_asked = rows_asked || t.cell_asked;
      }
      const std::string& parent = parents_of[found->second];
      if (!parent.empty()) parents.insert(parent);
      if (HasGroupUuid(t)) {
        members.insert("uuid " + t.group_uuid);
      } else {
        members.insert("row " + RowOf(t) + "^" + parent);
        missing_parent_row = missing_parent_row ||
                             (!parent.empty() && !invoices.contains(parent));
      }
    }
    // A row naming a missing parent never joins another's object.
    EXPECT_TRUE(!missing_parent_row || members.size() == 1)
        << "a row naming a missing parent joined " << o.uuid;
    // No field twice, unless the host's cell indexes put two tags of it in
    // one row.
    for (const auto& [path, held] : by_field) {
      if (held.size() < 2) continue;
      bool asked = false;
      for (const Tagged* t : held) asked = asked || t->cell_asked;
      EXPECT_TRUE(asked) << "two values of " << path << " in " << o.uuid;
    }
    EXPECT_LE(group_uuids.size(), 1u) << "two group uuids in " << o.uuid;
    EXPECT_TRUE(rows.size() <= 1 || rows_asked) << "two rows in " << o.uuid;
    // Under the invoice its tags name, where that invoice is stored, and
    // under an invoice wherever one is stored.
    if (parents.size() == 1) {
      auto named = invoice_of_uuid.find(*parents.begin());
      if (named != invoice_of_uuid.end()) {
        EXPECT_EQ(o.parent, objects[named->second.second].uuid)
            << o.uuid << " not under the invoice it names";
      }
    }
    if (any_invoice &&
        (o.path == "invoice/lines" || o.path == "invoice/addr/contacts")) {
      auto parent = by_uuid.find(o.parent);
      EXPECT_TRUE(parent != by_uuid.end() &&
                  objects[parent->second].path == "invoice")
          << o.uuid << " not under an invoice";
    }
  }
  // Every value stored once.
  for (const Tagged& t : tags) {
    EXPECT_EQ(objects_of_value[t.value].size(), 1u) << t.value << " stored";
  }
  // One object for a group uuid whose fields are each tagged once, and for
  // each row without a group uuid.
  std::map<std::string, std::vector<const Tagged*>> groups;
  for (size_t k = 0; k < tags.size(); ++k) {
    const Tagged& t = tags[k];
    std::string key = std::string(t.field->group) + "|";
    if (HasGroupUuid(t)) {
      key += "uuid " + t.group_uuid;
    } else {
      key += "row " + std::to_string(t.cell) + "^" + parents_of[k];
    }
    groups[key].push_back(&t);
  }
  for (const auto& [key, members] : groups) {
    if (key.find("|uuid ") != std::string::npos) {
      std::set<std::string> fields;
      bool once = true;
      for (const Tagged* t : members) {
        once = once && !t->cell_asked &&
               fields.insert(t->field->tag).second;
      }
      if (!once) continue;
    }
    std::set<size_t> holders;
    for (const Tagged* t : members) {
      for (size_t i : objects_of_value[t->value]) holders.insert(i);
    }
    EXPECT_LE(holders.size(), 1u) << key << " split over objects";
  }
}

// The stored objects without their uuids: each as its path and values, and
// its parent's, in sorted order.
std::vector<std::string> Canonical(const std::vector<StoredObject>& objects) {
  auto values_of = [](const StoredObject& o) {
    std::vector<std::string> values;
    for (const auto& [path, value] : o.values) {
      values.push_back(path + "=" + value);
    }
    std::sort(values.begin(), values.end());
    std::string out = o.path + " {";
    for (const std::string& v : values) out += " " + v;
    return out + " }";
  };
  std::map<std::string, const StoredObject*> by_uuid;
  for (const StoredObject& o : objects) by_uuid.emplace(o.uuid, &o);
  std::vector<std::string> out;
  for (const StoredObject& o : objects) {
    std::string line = values_of(o);
    if (!o.parent.empty()) {
      auto parent = by_uuid.find(o.parent);
      line +=
          " in " + (parent == by_uuid.end() ? "?" : values_of(*parent->second));
    }
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The document with the tags of one row without a group uuid (its group,
// row number and parent) moved round among their places; none where no
// row has two tags, or where the new order numbers a row anew.
std::optional<std::vector<Tagged>> ReorderOneRow(
    const std::vector<Tagged>& tags, std::mt19937& rng) {
  const std::vector<std::string> parents_of = RowParents(tags);
  std::map<std::string, std::vector<size_t>> rows;
  for (size_t k = 0; k < tags.size(); ++k) {
    if (!HasGroupUuid(tags[k])) {
      rows[RowOf(tags[k]) + "^" + parents_of[k]].push_back(k);
    }
  }
  std::vector<std::vector<size_t>> candidates;
  for (const auto& [row, places] : rows) {
    if (places.size() >= 2) candidates.push_back(places);
  }
  if (candidates.empty()) return std::nullopt;
  const std::vector<size_t>& places =
      candidates[std::uniform_int_distribution<size_t>(
          0, candidates.size() - 1)(rng)];
  std::vector<size_t> order = places;
  std::rotate(order.begin(), order.begin() + 1, order.end());
  std::vector<Tagged> reordered = tags;
  for (size_t k = 0; k < places.size(); ++k) {
    reordered[places[k]] = tags[order[k]];
  }
  Number(reordered);
  std::map<std::string, int> cells;
  for (const Tagged& t : tags) cells[t.value] = t.cell;
  for (const Tagged& t : reordered) {
    if (cells[t.value] != t.cell) return std::nullopt;
  }
  return reordered;
}

TEST(ExtractionGroupingPropertyTest, RandomDocumentsKeepEveryRule) {
  std::mt19937 rng(20261217);
  constexpr int kDocuments = 400;
  int reordered_runs = 0;
  for (int d = 0; d < kDocuments; ++d) {
    const std::vector<Tagged> tags = MakeDocument(rng, d);
    const std::string taxonomies = Taxonomies(d % 2 == 0);
    SCOPED_TRACE("document " + std::to_string(d) + ": " + Describe(tags));
    std::deque<std::string> texts;
    const std::string stored = RunWords(taxonomies, Words(tags, texts), -1);
    SCOPED_TRACE(stored);
    const std::vector<StoredObject> objects = Objects(stored);
    ExpectGroupedAsTagged(tags, objects);
    // The order of one row's tags changes nothing.
    if (std::optional<std::vector<Tagged>> reordered =
            ReorderOneRow(tags, rng)) {
      SCOPED_TRACE("reordered: " + Describe(*reordered));
      ++reordered_runs;
      EXPECT_EQ(Canonical(Objects(
                    RunWords(taxonomies, Words(*reordered, texts), -1))),
                Canonical(objects));
    }
    if (::testing::Test::HasFailure()) break;
  }
  if (!::testing::Test::HasFailure()) {
    EXPECT_GE(reordered_runs, 40);
  }
}

}  // namespace

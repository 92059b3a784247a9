// Which data object each tagged value lands in, over random documents that
// mix every way a host tags a row: a group uuid, "" and none (a random
// one), AddTag with and without a group uuid, explicit cell indexes, lines
// that name their invoice and lines that do not, a field below a taxon that
// is not a group, a taxonomy whose top level is not a group, and a second
// taxonomy that shares field names. Each document's stored objects are
// checked against what its tags say, not against a recorded answer.
#include <re2/re2.h>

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

constexpr char kTaxonomies[] =
    R"([{"Ref": "t", "Name": "T", "Taxons": [
          {"Name": "invoice", "Group": true, "Enabled": true, "Children": [
            {"Name": "number", "Enabled": true},
            {"Name": "total", "Enabled": true},
            {"Name": "addr", "Enabled": true, "Children": [
              {"Name": "city", "Enabled": true}]},
            {"Name": "lines", "Group": true, "Enabled": true, "Children": [
              {"Name": "desc", "Enabled": true},
              {"Name": "amount", "Enabled": true}]}]}]},
        {"Ref": "r", "Name": "R", "Taxons": [
          {"Name": "receipt", "Group": true, "Enabled": true, "Children": [
            {"Name": "number", "Enabled": true},
            {"Name": "total", "Enabled": true}]}]},
        {"Ref": "p", "Name": "P", "Taxons": [
          {"Name": "place", "Enabled": true, "Children": [
            {"Name": "city", "Enabled": true},
            {"Name": "zip", "Enabled": true}]}]}])";

struct Field {
  const char* tag;
  const char* group;  // the path of the objects that hold it
  const char* pool;   // the first letter of its group uuids
};
constexpr Field kFields[] = {
    {"invoice/number", "invoice", "I"},
    {"invoice/total", "invoice", "I"},
    {"invoice/addr/city", "invoice", "I"},
    {"invoice/lines/desc", "invoice/lines", "L"},
    {"invoice/lines/amount", "invoice/lines", "L"},
    {"receipt/number", "receipt", "R"},
    {"receipt/total", "receipt", "R"},
    {"place/city", "place", "P"},
    {"place/zip", "place", "P"},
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

// A random document: 2-10 tags, each on a word of its own.
std::vector<Tagged> MakeDocument(std::mt19937& rng, int serial) {
  auto pick = [&](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
  };
  // The invoice each line group names, if any (I9 names none stored).
  std::map<std::string, std::string> line_parent;
  const char* const kParents[] = {"", "I1", "I2", "I3", "I9"};
  for (const char* l : {"L1", "L2", "L3"}) line_parent[l] = kParents[pick(5)];

  std::vector<Tagged> tags;
  const int count = 2 + pick(9);
  for (int i = 0; i < count; ++i) {
    Tagged t;
    t.field = &kFields[pick(std::size(kFields))];
    t.mode = static_cast<Mode>(pick(5));
    t.value = "v" + std::to_string(i);
    const bool line = std::string(t.field->pool) == "L";
    if (t.mode == Mode::kGroupUuid || t.mode == Mode::kAddTagGroupUuid) {
      t.group_uuid = t.field->pool + std::to_string(1 + pick(line ? 3 : 2));
    } else if (t.mode == Mode::kRandomGroupUuid) {
      t.group_uuid =
          "random" + std::to_string(serial) + "." + std::to_string(i);
    }
    const bool tag_node =
        t.mode != Mode::kAddTag && t.mode != Mode::kAddTagGroupUuid;
    if (tag_node && pick(7) == 0) t.cell_index = pick(3);
    if (line && tag_node && pick(2) == 0) {
      // A line group names one invoice, on some of its tags; a line
      // without a group uuid names any.
      t.parent = t.mode == Mode::kGroupUuid ? line_parent[t.group_uuid]
                                            : kParents[pick(5)];
    }
    tags.push_back(std::move(t));
  }
  // The rows as the host numbers them: a tag without a cell index takes
  // the row after the last earlier tag of its name, counted within its
  // group uuid, or among the tags without one.
  std::map<std::string, int> last;
  for (Tagged& t : tags) {
    const std::string key = std::string(t.field->tag) + "|" + t.group_uuid;
    auto found = last.find(key);
    t.cell = t.cell_index.value_or(found == last.end() ? 0 : found->second + 1);
    last[key] = t.cell;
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
  std::map<std::string, const Tagged*> by_value;
  for (const Tagged& t : tags) by_value[t.value] = &t;
  std::map<std::string, std::vector<size_t>> objects_of_value;
  for (size_t i = 0; i < objects.size(); ++i) {
    const StoredObject& o = objects[i];
    std::map<std::string, std::vector<const Tagged*>> by_field;
    std::set<std::string> group_uuids;
    std::set<std::string> parents;
    for (const auto& [path, value] : o.values) {
      objects_of_value[value].push_back(i);
      auto found = by_value.find(value);
      if (found == by_value.end()) {
        ADD_FAILURE() << "a value nobody tagged: " << value;
        continue;
      }
      const Tagged& t = *found->second;
      EXPECT_EQ(path, t.field->tag) << value;
      EXPECT_EQ(o.path, t.field->group) << value;
      by_field[path].push_back(&t);
      if (HasGroupUuid(t)) group_uuids.insert(t.group_uuid);
      if (!t.parent.empty()) parents.insert(t.parent);
    }
    // No field twice, unless the host's cell indexes put two tags of it in
    // one row.
    for (const auto& [path, held] : by_field) {
      if (held.size() < 2) continue;
      bool asked = false;
      for (const Tagged* t : held) asked = asked || t->cell_index.has_value();
      EXPECT_TRUE(asked) << "two values of " << path << " in " << o.uuid;
    }
    EXPECT_LE(group_uuids.size(), 1u) << "two group uuids in " << o.uuid;
    // Under the invoice its tags name, where that invoice is stored.
    if (parents.size() == 1) {
      const std::string& named = *parents.begin();
      for (const StoredObject& p : objects) {
        if (p.uuid == named && p.path == "invoice") {
          EXPECT_EQ(o.parent, named) << o.uuid << " not under its invoice";
        }
      }
    }
  }
  // Every value stored once.
  for (const Tagged& t : tags) {
    EXPECT_EQ(objects_of_value[t.value].size(), 1u) << t.value << " stored";
  }
  // One object for a group uuid whose fields are each tagged once, and for
  // each row without a group uuid.
  std::map<std::string, std::vector<const Tagged*>> groups;
  for (const Tagged& t : tags) {
    std::string key = std::string(t.field->group) + "|";
    if (HasGroupUuid(t)) {
      key += "uuid " + t.group_uuid;
    } else {
      key += "row " + std::to_string(t.cell) + "^" + t.parent;
    }
    groups[key].push_back(&t);
  }
  for (const auto& [key, members] : groups) {
    if (key.find("|uuid ") != std::string::npos) {
      std::set<std::string> fields;
      bool once = true;
      for (const Tagged* t : members) {
        once = once && !t->cell_index.has_value() &&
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

TEST(ExtractionGroupingPropertyTest, RandomDocumentsKeepEveryRule) {
  std::mt19937 rng(20261217);
  constexpr int kDocuments = 400;
  for (int d = 0; d < kDocuments; ++d) {
    const std::vector<Tagged> tags = MakeDocument(rng, d);
    SCOPED_TRACE("document " + std::to_string(d) + ": " + Describe(tags));
    std::deque<std::string> texts;
    const std::string stored = RunWords(kTaxonomies, Words(tags, texts), -1);
    SCOPED_TRACE(stored);
    ExpectGroupedAsTagged(tags, Objects(stored));
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace

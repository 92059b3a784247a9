// Extraction cases as a host runs them: a document of tagged words, one
// engine run, and what the host reads back of the stored data objects.
#ifndef MORVIX_TESTS_CAPI_EXTRACTION_CASES_H_
#define MORVIX_TESTS_CAPI_EXTRACTION_CASES_H_

#include <re2/re2.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace extraction_cases {

// A word tagged with TagNode, or with AddTag where the tag's name begins
// with "+" (then the options are members of AddTag's object besides the
// name).
struct Word {
  const char* tag;
  const char* text;     // the tagged node's content, which is the value
  const char* options;  // the tag options' members
};

struct IdentityCase {
  const char* name;
  std::string taxons;  // the "Taxons" list of one taxonomy
  std::vector<Word> words;
  int roots;
  const char* stored;  // see Stored()
};

// What a host reads back: each stored object as "<uuid> <path>", with
// " in <parent's uuid>" for a child, then its attributes as
// "<path>=<value> <type>" (with " <decimalValue>" when there is one), one
// a line; then each data exception as "!<type> <path> on " and the path of
// its attribute, or "object" when it has none.
inline std::string Stored(uint64_t doc) {
  std::string out;
  std::map<uint32_t, std::string> attribute_paths;
  const std::string objects = host::Take(DocumentGetDataObjects(doc));
  std::map<uint32_t, std::string> uuids;
  re2::StringPiece rest(objects);
  std::string object;
  std::vector<std::string> listed;
  while (RE2::FindAndConsume(&rest, R"re((\{[^{}]*\}))re", &object)) {
    listed.push_back(object);
    uint32_t id = 0;
    std::string uuid;
    RE2::PartialMatch(object, R"re([{,]"id":(\d+))re", &id);
    RE2::PartialMatch(object, R"re("uuid":"([^"]*)")re", &uuid);
    uuids[id] = uuid;
  }
  for (const std::string& o : listed) {
    uint32_t id = 0;
    uint32_t parent = 0;
    std::string path;
    RE2::PartialMatch(o, R"re([{,]"id":(\d+))re", &id);
    RE2::PartialMatch(o, R"re("path":"([^"]*)")re", &path);
    out += uuids[id] + " " + path;
    if (RE2::PartialMatch(o, R"re("parentId":(\d+))re", &parent)) {
      out += " in " + uuids[parent];
    }
    out += ":";
    std::string attributes = host::Take(DocumentGetDataAttributes(doc, id));
    RE2::GlobalReplace(&attributes, R"re("dataFeatures":\{[^{}]*\},)re", "");
    re2::StringPiece a_rest(attributes);
    std::string a;
    while (RE2::FindAndConsume(&a_rest, R"re((\{[^{}]*\}))re", &a)) {
      std::string a_path, value, type, decimal;
      RE2::PartialMatch(a, R"re("path":"([^"]*)")re", &a_path);
      uint32_t a_id = 0;
      RE2::PartialMatch(a, R"re([{,]"id":(\d+))re", &a_id);
      attribute_paths[a_id] = a_path;
      RE2::PartialMatch(a, R"re("value":"([^"]*)")re", &value);
      RE2::PartialMatch(a, R"re("typeAtCreation":"([^"]*)")re", &type);
      out += " " + a_path + "=" + value + " " + type;
      if (RE2::PartialMatch(a, R"re("decimalValue":([^,}]*))re", &decimal)) {
        out += " " + decimal;
      }
      out += ";";
    }
    out += "\n";
  }
  const std::string exceptions = host::Take(GetAllDataExceptions(doc));
  re2::StringPiece e_rest(exceptions);
  std::string e;
  while (RE2::FindAndConsume(&e_rest, R"re((\{[^{}]*\}))re", &e)) {
    std::string type, path;
    uint32_t attribute = 0;
    RE2::PartialMatch(e, R"re("exceptionType":"([^"]*)")re", &type);
    RE2::PartialMatch(e, R"re("path":"([^"]*)")re", &path);
    const bool on_attribute =
        RE2::PartialMatch(e, R"re("dataAttributeId":(\d+))re", &attribute);
    out += "!" + type + " " + path + " on " +
           (on_attribute ? attribute_paths[attribute] : "object") + "\n";
  }
  return out;
}

// One object of Stored(): its line, uuid, path, parent's uuid ("" for a
// root) and its fields' values by path, in order.
struct StoredObject {
  std::string line;
  std::string uuid;
  std::string path;
  std::string parent;
  std::vector<std::pair<std::string, std::string>> values;
};

// The objects of a Stored() text (its data exceptions left out); values
// hold no blank or ";".
inline std::vector<StoredObject> Objects(const std::string& stored) {
  std::vector<StoredObject> out;
  re2::StringPiece rest(stored);
  std::string line;
  while (RE2::FindAndConsume(&rest, R"re(([^\n]*)\n)re", &line)) {
    if (line.starts_with("!")) continue;
    StoredObject object{.line = line};
    std::string in;
    EXPECT_TRUE(RE2::PartialMatch(line, R"re(^(\S+) ([^ :]+)( in \S+)?:)re",
                                  &object.uuid, &object.path, &in))
        << line;
    if (!in.empty()) object.parent = in.substr(4);
    re2::StringPiece fields(line);
    std::string path, value;
    while (RE2::FindAndConsume(&fields, R"re( ([^ =:]+)=([^ ;]*))re", &path,
                               &value)) {
      object.values.emplace_back(path, value);
    }
    out.push_back(std::move(object));
  }
  return out;
}

// Runs an engine of the taxonomies (a JSON list) on a new document that
// holds one tagged word per entry; the stored results. `roots` is the
// number of root objects the run must report (not checked when negative).
inline std::string RunWords(const std::string& taxonomies,
                            const std::vector<Word>& words, int roots) {
  const uint64_t doc = CreateDocument(nullptr);
  EXPECT_NE(doc, 0u) << host::Last().message;
  const uint64_t root = GetDocumentContentNode(doc);
  for (const Word& w : words) {
    const uint64_t node = AddChildContent(root, "word", w.text, -1);
    if (w.tag[0] == '+') {
      std::string json = std::string(R"({"name": ")") + (w.tag + 1) + "\"";
      if (w.options[0] != '\0') json += std::string(", ") + w.options;
      EXPECT_EQ(AddTag(node, (json + "}").c_str()), 1) << host::Last().message;
    } else {
      EXPECT_EQ(
          TagNode(node, w.tag, (std::string("{") + w.options + "}").c_str()), 1)
          << host::Last().message;
    }
    FreeHandle(node);
  }
  FreeHandle(root);
  const uint64_t engine = CreateExtractionEngine(doc, taxonomies.c_str());
  EXPECT_NE(engine, 0u) << host::Last().message;
  const int made = ProcessAndSaveExtraction(engine);
  EXPECT_GE(made, 0) << host::Last().message;
  if (roots >= 0) {
    EXPECT_EQ(made, roots);
  }
  FreeExtractionEngine(engine);
  std::string stored = Stored(doc);
  EXPECT_EQ(CloseDocument(doc), 0);
  return stored;
}

// One taxonomy of the case's taxons.
inline std::string Run(const IdentityCase& c) {
  return RunWords(
      std::string(R"([{"Ref": "t", "Name": "T", "Taxons": )") + c.taxons + "}]",
      c.words, c.roots);
}

inline void RunCases(const std::vector<IdentityCase>& cases) {
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c), c.stored);
  }
}

}  // namespace extraction_cases

#endif  // MORVIX_TESTS_CAPI_EXTRACTION_CASES_H_

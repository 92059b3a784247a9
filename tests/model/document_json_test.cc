/*
 * Checks that a stored document exports to the expected JSON through ToJson and ToMap, and that
 * PopulateFromMap builds the right tree, features and metadata from JSON. The export tests compare
 * a small hand-built document with one fixed text, first through the normal bulk reads and then
 * with a reader whose node list fails, so both read paths must give the same result. The import
 * tests judge the outcome by getters, by exporting again and by counting rows directly, which also
 * exposes nodes no longer reachable from the root. Fixtures share the document doc_, and a tree
 * needs its root made first.
 */
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/feature_repository.h"
#include "model/review_records.h"
#include "model_fixture.h"
#include "testing/log_capture.h"

namespace morvix::model {
namespace {

using morvix::testkit::ErrorIs;
using morvix::testkit::HasErrorText;
using morvix::testkit::IsOkAndHolds;
using nlohmann::json;

// A node bulk reader whose node list cannot be read; everything else
// delegates.
class NoNodeListReader : public NodeBulkReader {
 public:
  // Holds the whole manager and not just its reader, so the reader that calls are forwarded to
  // lives at least as long as this object.
  explicit NoNodeListReader(RepositoryManagerPtr base)
      : base_(std::move(base)) {}
  Result<NodeRecords> ListAll() override {
    return Fail(Error("node list unreadable"));
  }
  Result<std::vector<ContentPartWithNodeID>> ListAllContentParts() override {
    return R().ListAllContentParts();
  }
  Result<int64_t> CountAll() override { return R().CountAll(); }
  // Fails without calling the callback, with the same text as ListAll. Whichever of the two an
  // export uses to read nodes, it gets no partial list and reports the same error.
  Status ForEachNode(const std::function<Status(const NodeRecord&)>&) override {
    return Fail(Error("node list unreadable"));
  }
  Status ForEachContentPart(
      const std::function<Status(const ContentPartWithNodeID&)>& fn) override {
    return R().ForEachContentPart(fn);
  }
  Result<std::vector<db::LineRow>> GetLines() override {
    return R().GetLines();
  }
  Result<std::vector<db::TaggedNodeWithTagsRow>> GetTaggedNodesWithTags()
      override {
    return R().GetTaggedNodesWithTags();
  }
  Result<std::vector<db::AncestorChainRow>> GetAncestorChains() override {
    return R().GetAncestorChains();
  }
  Result<std::vector<db::AllContentForNodeRow>> GetAllContentForNodes()
      override {
    return R().GetAllContentForNodes();
  }
  Result<NodeRecords> FindByNodeTypeName(std::string_view type) override {
    return R().FindByNodeTypeName(type);
  }
  Result<NodeRecords> SelectNodesByType(std::string_view type,
                                        int64_t limit) override {
    return R().SelectNodesByType(type, limit);
  }
  Result<NodeRecords> SelectNodesByTag(std::string_view tag,
                                       int64_t limit) override {
    return R().SelectNodesByTag(tag, limit);
  }
  Result<NodeRecords> SelectNodesByFeature(std::string_view type,
                                           std::string_view name,
                                           int64_t limit) override {
    return R().SelectNodesByFeature(type, name, limit);
  }
  Result<NodeRecords> GetAllTaggedNodes() override {
    return R().GetAllTaggedNodes();
  }
  Result<NodeRecords> GetAllStoredTaggedNodes() override {
    return R().GetAllStoredTaggedNodes();
  }
  Result<NodeRecords> GetTaggedNodeByTagUuid(std::string_view uuid) override {
    return R().GetTaggedNodeByTagUuid(uuid);
  }

 private:
  // Fetches the wrapped reader from the manager on each call. The manager given to the constructor
  // must therefore not be null.
  NodeBulkReader& R() { return base_->NodeBulkReads(); }
  RepositoryManagerPtr base_;
};

// The manager's repositories, sharing its ownership, with the bulk reader
// replaced.
RepositoryManagerPtr WithoutNodeList(RepositoryManagerPtr base) {
  // Uses the shared_ptr aliasing constructor: the pointer refers to one repository but counts as
  // an owner of the whole manager. No repository is deleted separately, and the original manager
  // stays alive as long as the new one holds any of them.
  auto share = [&](auto& repo) {
    using T = std::remove_reference_t<decltype(repo)>;
    return std::shared_ptr<T>(base, &repo);
  };
  RepositoryManager& m = *base;
  // Designated initializers must follow the order in which the struct declares its fields. A
  // repository added to the struct needs a line here too, or the new manager won't share it.
  return std::make_shared<RepositoryManager>(RepositoryManager::Repositories{
      .node_writer = share(m.NodeWrites()),
      .node_navigator = share(m.Navigation()),
      .node_labelling_cache = share(m.NodeLabelling()),
      .node_bulk_reader = std::make_shared<NoNodeListReader>(base),
      .content_node_types = share(m.ContentNodeTypes()),
      .metadata = share(m.Metadata()),
      .data_objects = share(m.DataObjects()),
      .data_attributes = share(m.DataAttributes()),
      .data_exceptions = share(m.DataExceptions()),
      .content_exceptions = share(m.ContentExceptions()),
      .taxonomies = share(m.Taxonomies()),
      .validations = share(m.Validations()),
      .document_taxon_validations = share(m.DocumentTaxonValidations()),
      .knowledge_items = share(m.KnowledgeItems()),
      .knowledge_features = share(m.KnowledgeFeatures()),
      .document_knowledge_features = share(m.DocumentKnowledgeFeatures()),
      .notes = share(m.Notes()),
      .native_documents = share(m.NativeDocuments()),
      .processing_steps = share(m.ProcessingSteps()),
      .external_data = share(m.ExternalData()),
      .audit = share(m.Audit()),
      .tags = share(m.Tags()),
      .features = share(m.Features()),
      .bounding_boxes = share(m.BoundingBoxes()),
  });
}

constexpr char kSmallDocument[] = R"({
  "content_node": {
    "children": [
      {
        "confidence": 0.5,
        "content": "P\u003c1\u003e",
        "features": [
          {
            "featureType": "meta",
            "name": "lang",
            "value": [
              "en",
              2
            ]
          },
          {
            "featureType": "tag",
            "name": "person",
            "value": [
              {
                "confidence": 0.9,
                "groupUuid": "g-1",
                "uuid": "t-1",
                "value": "Ann"
              }
            ]
          },
          {
            "featureType": "spatial",
            "name": "bbox",
            "value": [
              [
                1,
                2,
                3,
                4.5
              ]
            ]
          }
        ],
        "id": 2,
        "index": 0,
        "type": "page"
      },
      {
        "content": "b",
        "features": [
          {
            "featureType": "note",
            "name": "empty",
            "value": "note:empty"
          },
          {
            "featureType": "raw",
            "name": "",
            "value": "not json"
          }
        ],
        "id": 3,
        "index": 1,
        "type": "text",
        "virtual": true
      }
    ],
    "content": "",
    "id": 1,
    "type": "root"
  },
  "labels": [
    "l1"
  ],
  "metadata": {
    "k": null
  },
  "ref": "ref-1",
  "uuid": "doc-1",
  "version": "6.0.0"
})";

class DocumentJsonTest : public ModelTest {
 protected:
  // The document of kSmallDocument.
  void BuildSmallDocument() {
    // The expected text has ids 1, 2 and 3, so the root, the page and the text node must be
    // created in this order in a fresh database.
    ContentNodePtr root = MakeRoot();
    ASSERT_OK(doc_->SetMetadata("uuid", MetadataValue(json("doc-1"))));
    // A null value counts as an entry: it is exported as "k": null and not left out.
    ASSERT_OK(doc_->SetDocumentMetadataValue("k", json(nullptr)));
    ASSERT_OK(doc_->AddLabel("l1"));
    doc_->SetRef("ref-1");
    ASSERT_OK_AND_ASSIGN(ContentNodePtr page,
                         root->AddChildContent("page", "P<1>", 0));
    ASSERT_OK(page->SetConfidence(0.5));
    // Both calls use the same type and name, so their values end up in one feature, exported as
    // ["en", 2].
    ASSERT_OK(page->AddFeature("meta", "lang", "en", true, false));
    ASSERT_OK(page->AddFeature("meta", "lang", 2, true, false));
    // A tag is exported as a feature of type "tag" named "person", and these fields become one
    // object in its value list.
    ASSERT_OK(page->Tag("person", {.Value = "Ann",
                                   .Confidence = 0.9,
                                   .Uuid = "t-1",
                                   .GroupUuid = "g-1"}));
    ASSERT_OK(page->SetBoundingBox(1, 2, 3, 4.5));
    ASSERT_OK_AND_ASSIGN(ContentNodePtr text,
                         root->AddChildContent("text", "b", 1));
    ASSERT_OK(text->SetVirtual(true));
    // Writes the rows through the repository to get data that isn't JSON. A name is split at the
    // colon: "note:empty" gives type "note" and name "empty", while "raw" has no colon and gives
    // an empty name. Empty data is exported as the full name "note:empty", and unparsable data as
    // a plain string.
    FeatureRepository& features = doc_->GetRepos()->Features();
    // The loop takes copies because Create fills in the id, which AddToNode then uses to link the
    // feature to the node.
    for (Feature feature : {Feature{.Value = "note:empty", .Data = ""},
                            Feature{.Value = "raw", .Data = "not json"}}) {
      ASSERT_OK(features.Create(feature));
      ASSERT_OK(features.AddToNode(feature.ID, text->GetRecord().Row.ID));
    }
  }
};

// The text is compared exactly and the map by value. Parsing turns the escaped angle brackets back
// into "<" and ">", so the map must hold the plain characters.
TEST_F(DocumentJsonTest, ExportsTheWholeDocumentAsIndentedText) {
  BuildSmallDocument();
  EXPECT_THAT(doc_->ToJson(), IsOkAndHolds(std::string(kSmallDocument)));
  ASSERT_OK_AND_ASSIGN(json map, doc_->ToMap());
  EXPECT_EQ(map, json::parse(kSmallDocument));
}

// Opens a second document on the same connection and rows, with only the bulk reader swapped. An
// unreadable node list must not make the export fail or change its text.
TEST_F(DocumentJsonTest, NodeListFailureFallsBackToNodeByNodeReads) {
  BuildSmallDocument();
  auto database = database_;
  // The closer closes nothing and reports success, so the connection shared with doc_ remains
  // usable.
  ASSERT_OK_AND_ASSIGN(
      DocumentPtr fallback,
      Document::New(DocumentParts{.repos = WithoutNodeList(doc_->GetRepos()),
                                  .db = conn_,
                                  .closer = [database] { return Status(); },
                                  .mrvx_path = ":memory:"},
                    DocumentMetadata{}));
  // The second document starts with empty metadata and no tree, so both are loaded from storage
  // before the export.
  ASSERT_OK(fallback->LoadMetadata());
  ASSERT_OK(fallback->LoadRootNode());
  fallback->SetRef("ref-1");
  // Capturing starts after the loads, so the warnings counted below come from the export alone.
  testkit::LogCapture logs;
  EXPECT_THAT(fallback->ToJson(), IsOkAndHolds(std::string(kSmallDocument)));
  auto warned = logs.With(
      "Failed to build export cache, falling back to per-node queries");
  // One warning for the whole export means that the switch to node-by-node reads happens once and
  // isn't reported again for each node.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0]["error"], "node list unreadable");
}

// Siblings come in the tree's own order: no index first, then index, ties
// by id, as the node's children are read.
TEST_F(DocumentJsonTest, SiblingsComeInTheTreesOwnOrder) {
  ContentNodePtr root = MakeRoot();
  const int64_t parent = static_cast<int64_t>(root->GetID());
  // The creation order differs from the expected order on purpose. The ids rise as none-a, zero,
  // minus, none-b, zero-b, while the export must give none-a, none-b, minus, zero, zero-b. Sorting
  // by id alone, or treating a missing index as 0, would fail.
  Insert("none-a", parent, std::nullopt);
  Insert("zero", parent, 0);
  Insert("minus", parent, -1);
  Insert("none-b", parent, std::nullopt);
  Insert("zero-b", parent, 0);
  ASSERT_OK_AND_ASSIGN(json map, doc_->ToMap());
  std::vector<std::string> types;
  for (const json& child : map["content_node"]["children"]) {
    types.push_back(child["type"]);
    // A leaf has no "children" or "features" key at all, not an empty list.
    EXPECT_FALSE(child.contains("children"));
    EXPECT_FALSE(child.contains("features"));
  }
  EXPECT_THAT(types, ::testing::ElementsAre("none-a", "none-b", "minus", "zero",
                                            "zero-b"));
  // Reads the same siblings through the node itself, so the export and normal navigation can't
  // drift apart in their order.
  ASSERT_OK_AND_ASSIGN(ContentNodeList children, root->GetChildren());
  std::vector<std::string> tree;
  for (const ContentNodePtr& child : children) {
    tree.push_back(child->GetNodeType());
  }
  EXPECT_EQ(types, tree);
}

// Absent parts must leave no key behind, not a null or an empty object. The map iterates in key
// order, so the expected list is alphabetical.
TEST_F(DocumentJsonTest, LeavesOutWhatIsAbsent) {
  // No root, no user metadata entries, no reference: only uuid and version.
  ASSERT_OK_AND_ASSIGN(json map, doc_->ToMap());
  std::vector<std::string> keys;
  for (const auto& [key, value] : map.items()) keys.push_back(key);
  EXPECT_THAT(keys, ::testing::ElementsAre("uuid", "version"));
}

// Exports both review lists, feeds the result into a second document, and exports the validations
// again. Validations survive the round trip, but exceptions don't, since export and import use
// different keys for them.
TEST_F(DocumentJsonTest, ReviewListsOutAndIn) {
  // Disabled is set to false explicitly, to show that a set false is exported and read back as
  // false, while the unset Conditional gives no key and returns as nullopt.
  TaxonValidation rule{.ID = "r1", .Name = "must", .Disabled = false};
  doc_->AddValidation(
      {.TaxonomyRef = "tx", .TaxonPath = "a/b", .Validation = rule});
  // Has no rule at all. The export leaves out "validation", and the import must give back an empty
  // optional, not a rule with blank fields.
  doc_->AddValidation({.TaxonomyRef = "tx2", .TaxonPath = "c"});
  doc_->AddContentException({.Message = "m",
                             .ExceptionDetails = "d",
                             .ExceptionType = "t",
                             .Severity = "high",
                             .NodeUuid = "7",
                             .Tag = "tag"});
  ASSERT_OK_AND_ASSIGN(json map, doc_->ToMap());
  EXPECT_EQ(map["validations"], json::parse(R"([
    {"taxonPath": "a/b", "taxonomyRef": "tx", "validation": {
      "conditionalFormula": "", "description": "", "detailFormula": "",
      "disabled": false, "exceptionId": "", "id": "r1", "messageFormula": "",
      "name": "must", "ruleFormula": "", "supportArticleId": ""}},
    {"taxonPath": "c", "taxonomyRef": "tx2"}])"));
  // The exported names are shorter than the field names: ExceptionDetails becomes "details" and
  // ExceptionType becomes "type".
  EXPECT_EQ(map["exceptions"], json::parse(R"([{"details": "d",
    "message": "m", "nodeUuid": "7", "severity": "high", "tag": "tag",
    "type": "t"}])"));

  // Import reads "contentExceptions" (message, type and node only), not the
  // exported "exceptions".
  DocumentPtr copy = NewDocument();
  json in = map;
  // The input still holds the exported "exceptions" list, so a single imported entry proves that
  // list was ignored and the number 3 skipped. "type" is set to "x" beside "exceptionType" to show
  // which of the two is read, and "low" must not reach Severity.
  in["contentExceptions"] = json::parse(
      R"([{"message": "m2", "exceptionType": "t2", "type": "x",
           "severity": "low", "nodeUuid": "9"}, 3])");
  ASSERT_OK(copy->PopulateFromMap(in));
  ASSERT_EQ(copy->GetValidations().size(), 2u);
  EXPECT_EQ(copy->GetValidations()[0].Validation->Disabled, false);
  EXPECT_EQ(copy->GetValidations()[0].Validation->Conditional, std::nullopt);
  EXPECT_FALSE(copy->GetValidations()[1].Validation.has_value());
  ASSERT_EQ(copy->GetContentExceptions().size(), 1u);
  const ContentException e = copy->GetContentExceptions()[0];
  EXPECT_EQ(e.Message, "m2");
  EXPECT_EQ(e.ExceptionType, "t2");
  EXPECT_EQ(e.NodeUuid, "9");
  EXPECT_EQ(e.Severity, "");
  EXPECT_EQ(OK(copy->ToMap())["validations"], map["validations"]);
}

TEST_F(DocumentJsonTest, ExportFailures) {
  ContentNodePtr root = MakeRoot();
  // JSON has no NaN. The nlohmann serializer would write null in its place, so the export has to
  // detect the value itself and fail rather than lose it silently.
  ASSERT_OK(root->SetConfidence(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_THAT(doc_->ToJson(),
              HasErrorText("failed to marshal to JSON: json: unsupported "
                           "value: NaN"));
  // The NaN is still stored, yet the error is now the closed one, so that check comes before any
  // export work.
  ASSERT_OK(doc_->Close());
  EXPECT_THAT(doc_->ToJson(), ErrorIs(ErrDocumentClosed));
  EXPECT_THAT(doc_->ToMap(), ErrorIs(ErrDocumentClosed));
}

// Without a cycle check, walking the children of these nodes would never end. The export must fail
// with ErrContentTreeCycle.
TEST_F(DocumentJsonTest, ExportRefusesAParentLinkLoop) {
  ContentNodePtr root = MakeRoot();
  // Builds root, a, b as a chain. The update then makes b the parent of a, so a leads to b and b
  // back to a.
  const int64_t a = Insert("a", static_cast<int64_t>(root->GetID()), 0);
  const int64_t b = Insert("b", a, 0);
  // The held root is a node whose subtree leads back to it.
  Exec("UPDATE mrvx_content_nodes SET parent_id = " + std::to_string(b) +
       " WHERE id = " + std::to_string(a));
  // The loop is cut off from the original root, because a is no longer its child. The document has
  // to hold a as its root for the export to enter the loop.
  ASSERT_OK(doc_->SetContentNode(Node(a)));
  EXPECT_THAT(doc_->ToJson(), ErrorIs(ErrContentTreeCycle));
}

// --- Import ---

class DocumentImportTest : public DocumentJsonTest {
 protected:
  // Counts rows in the table whether or not they hang under the current root, so leftovers of a
  // replaced tree or a failed import show up.
  int64_t Nodes() { return Count("SELECT count(*) FROM mrvx_content_nodes"); }
};

// One input mixes usable and unusable values for the top-level keys, and the checks below show
// which are taken, skipped or ignored.
TEST_F(DocumentImportTest, TopLevelKeysAsRead) {
  ContentNodePtr placeholder = MakeRoot();
  ASSERT_OK(doc_->PopulateFromMap(json::parse(R"({
    "uuid": "u-1", "version": "", "ref": "r",
    "metadata": {"a": 1, "uuid": "inner"},
    "labels": ["a", {"name": "b"}, 3, {"x": 1}, "a"],
    "mixins": ["m", "n", "m", 1],
    "source": {"connector": "text", "size": 2},
    "statusId": 7,
    "exceptions": [{"message": "ignored"}],
    "content_node": {"type": "doc", "index": -2.7, "id": 99,
                     "confidence": 0.3, "virtual": true}
  })")));
  DocumentMetadata flat = doc_->GetMetadata();
  EXPECT_EQ(doc_->GetUuid(), "u-1");
  // The input gives an empty version, which is treated as not given, so the existing "6.0.0"
  // stays.
  EXPECT_EQ(doc_->GetVersion(), "6.0.0");
  EXPECT_EQ(doc_->GetRef(), "r");
  // The "uuid" inside "metadata" is an ordinary user entry. It stays in this map and doesn't
  // replace the document's own "u-1".
  EXPECT_EQ(doc_->GetDocumentMetadataMap(),
            (JsonMap{{"a", 1.0}, {"uuid", "inner"}}));
  // Labels may be strings or objects with a "name". The number 3 and the object without a name are
  // skipped, and the repeated "a" is kept.
  EXPECT_THAT(doc_->GetLabels(),
              IsOkAndHolds(::testing::ElementsAre("a", "b", "a")));
  // Unlike labels, mixins are kept once each: the second "m" is dropped, and so is the number 1.
  EXPECT_THAT(doc_->GetMixins(), ::testing::ElementsAre("m", "n"));
  EXPECT_EQ(flat.Get("source")->ToJson(),
            json::parse(R"({"connector": "text", "size": 2.0})"));
  // The imported "statusId" of 7 leaves no metadata entry behind.
  EXPECT_EQ(flat.Get("statusId"), nullptr);
  // The top node is stored as the only root, with its own index truncated;
  // id, confidence and virtual flag are not read.
  ContentNodePtr root = doc_->GetContentNode();
  EXPECT_NE(root->GetID(), 0u);
  // The empty root made at the start is replaced, not reused, so the id differs and only one row
  // remains.
  EXPECT_NE(root->GetID(), placeholder->GetID());
  // Truncation goes towards zero: -2.7 becomes -2, where rounding down would give -3.
  EXPECT_EQ(root->GetIndex(), -2);
  EXPECT_FALSE(root->HasConfidence());
  EXPECT_FALSE(root->IsVirtual());
  EXPECT_EQ(Nodes(), 1);
}

TEST_F(DocumentImportTest, TreeGetsNewIdsAndSiblingIndexesInListOrder) {
  MakeRoot();
  // The given child indexes (9, 0 and 9) conflict with the list positions on purpose, and
  // "skipped" and 5 stand between real children. Children are numbered by their place among the
  // accepted ones, so neither the given values nor the skipped entries count.
  ASSERT_OK(doc_->PopulateFromMap(json::parse(R"({"content_node": {
    "type": "doc", "index": 4, "children": [
      {"type": "page", "index": 9, "content": "p0", "children": [
        {"type": "line", "content": "l0"}, 5, {"type": "line", "index": 0}]},
      "skipped",
      {"type": "page", "index": 9, "content": "p1", "features": [
        {"featureType": "meta", "name": "k", "value": 1},
        {"featureType": "meta", "name": "k", "value": "two", "single": true},
        {"featureType": "tag", "name": "t", "value": [
          {"uuid": "tu", "value": "v", "confidence": 1, "groupUuid": "gu",
           "start": 3, "note": "dropped"}]},
        {"featureType": "spatial", "name": "bbox", "value": [[1, 2, 3, 4]]}]}
    ]}})")));
  ASSERT_OK_AND_ASSIGN(json map, doc_->ToMap());
  const json& top = map["content_node"];
  // Only the top node keeps the index from the input.
  EXPECT_EQ(top["index"], 4);
  ASSERT_EQ(top["children"].size(), 2u);
  const json& p0 = top["children"][0];
  const json& p1 = top["children"][1];
  EXPECT_EQ(p0["content"], "p0");
  EXPECT_EQ(p0["index"], 0);
  EXPECT_EQ(p0["children"][0]["index"], 0);
  // The input gives this line index 0 and puts the number 5 before it. It still gets 1, as the
  // second accepted child.
  EXPECT_EQ(p0["children"][1]["index"], 1);
  EXPECT_EQ(p1["index"], 1);
  // The two "k" entries join into one list. The tag keeps its uuid, value, confidence and group,
  // while "start" and "note" are dropped.
  EXPECT_EQ(p1["features"], json::parse(R"([
    {"featureType": "meta", "name": "k", "value": [1, "two"]},
    {"featureType": "tag", "name": "t", "value": [
      {"uuid": "tu", "value": "v", "confidence": 1, "groupUuid": "gu"}]},
    {"featureType": "spatial", "name": "bbox", "value": [[1, 2, 3, 4]]}])"));
  // Pre-order ids: the top, p0, its lines, p1.
  const uint64_t first = top["id"];
  // The two lines under p0 take first + 2 and first + 3, which puts p1 at first + 4. Storing level
  // by level would have given p1 first + 2.
  EXPECT_EQ(p0["id"], first + 1);
  EXPECT_EQ(p0["children"][1]["id"], first + 3);
  EXPECT_EQ(p1["id"], first + 4);
  // The top, two pages and two lines make five rows, so the empty root from before is gone.
  EXPECT_EQ(Nodes(), 5);
}

// The values of one key join as adding them one by one would join them,
// whatever the first value and the flags; many values of a few keys on one
// node are written once per key.
TEST_F(DocumentImportTest, FeaturesOfOneKeyJoinInOrder) {
  MakeRoot();
  // Each name covers one way of joining. In "a" the null adds nothing, leaving [3]. In "b" the
  // first value is a list, and the later object is appended to it. In "c" the later [4] is added
  // as one element and not spread. A lone value stays bare in "d", but becomes a list in "e",
  // where "single" is true.
  json features = json::parse(R"([
    {"featureType": "m", "name": "a", "value": null},
    {"featureType": "m", "name": "b", "value": [1, 2]},
    {"featureType": "m", "name": "a", "value": 3},
    {"featureType": "m", "name": "c", "value": "x", "single": true},
    {"featureType": "m", "name": "b", "value": {"k": "v"}},
    {"featureType": "m", "name": "c", "value": [4], "single": true},
    {"featureType": "m", "name": "d", "value": 5},
    {"featureType": "m", "name": "e", "value": 6, "single": true}])");
  // Spreads 20000 values over 50 names by i % 50, which gives 400 values per name, interleaved so
  // that no two neighbours share a key.
  for (int i = 0; i < 20000; ++i) {
    features.push_back({{"featureType", "many"},
                        {"name", "k" + std::to_string(i % 50)},
                        {"value", i}});
  }
  ASSERT_OK(doc_->PopulateFromMap(
      json{{"content_node", {{"type", "doc"}, {"features", features}}}}));
  ASSERT_OK_AND_ASSIGN(json map, doc_->ToMap());
  const json& out = map["content_node"]["features"];
  // Five names from the first list plus the 50 generated ones give 55 features.
  ASSERT_EQ(out.size(), 55u);
  EXPECT_EQ(json(std::vector<json>(out.begin(), out.begin() + 5)),
            json::parse(R"([
    {"featureType": "m", "name": "a", "value": [3]},
    {"featureType": "m", "name": "b", "value": [1, 2, {"k": "v"}]},
    {"featureType": "m", "name": "c", "value": ["x", [4]]},
    {"featureType": "m", "name": "d", "value": 5},
    {"featureType": "m", "name": "e", "value": [6]}])"));
  // Features come out in the order in which their keys first appeared, so "k0" directly follows
  // the first five. It collects 0, 50, 100 and so on, which makes its second value 50.
  EXPECT_EQ(out[5]["name"], "k0");
  ASSERT_EQ(out[5]["value"].size(), 400u);
  EXPECT_EQ(out[5]["value"][1], 50);
  EXPECT_EQ(out[54]["name"], "k49");
  // The last value of "k49" is 49 + 399 * 50 = 19999, so the order holds up to the final entry.
  EXPECT_EQ(out[54]["value"][399], 19999);
}

// The cases run one after another on the same document, so each also relies on the previous
// failure having left nothing behind.
TEST_F(DocumentImportTest, FailureRollsEverythingBack) {
  ContentNodePtr root = MakeRoot();
  ASSERT_OK(doc_->SetMetadata("uuid", MetadataValue(json("before"))));
  // A full export taken beforehand serves as the reference that each failed import must leave
  // unchanged.
  const std::string before = OK(doc_->ToJson());
  struct ImportFailureCase {
    const char* json;
    const char* error;
  };
  // The first case also sets a uuid and a label, which have to be undone with the tree. Its fault
  // lies two levels below the top, and each level adds one "failed to create child node" to the
  // message. The last index, 1e30, lies far beyond the 64-bit limit of about 9.2e18 and is
  // refused, not clamped.
  const ImportFailureCase cases[] = {
      {R"({"uuid": "after", "labels": ["x"], "content_node": {"type": "a",
          "children": [{"type": "b", "children": [{"type": "c",
          "features": [{"name": "n", "value": 1}]}]}]}})",
       "failed to create content node: failed to create child node: failed "
       "to create child node: failed to add feature during deserialization: "
       "feature type cannot be empty"},
      {R"({"content_node": {"type": "a", "features": [
          {"featureType": "spatial", "name": "bbox", "value": []}]}})",
       "failed to create content node: failed to add feature during "
       "deserialization: spatial:bbox value must be [x1, y1, x2, y2] (4 "
       "coordinates)"},
      {R"({"content_node": {"index": 1e30}})",
       "failed to create content node: failed to read node index: index "
       "1e+30 is out of the 64-bit range"},
  };
  for (const ImportFailureCase& c : cases) {
    EXPECT_THAT(doc_->PopulateFromMap(json::parse(c.json)),
                HasErrorText(c.error))
        << c.json;
    EXPECT_EQ(Nodes(), 1) << c.json;
    // Compares the pointers: the document must hold the very same node object again, not a
    // reloaded copy.
    EXPECT_EQ(doc_->GetContentNode(), root) << c.json;
    EXPECT_THAT(doc_->ToJson(), IsOkAndHolds(before)) << c.json;
    // Reads the uuid from the stored metadata, so a value left behind in the table is found even
    // if the document's own copy was restored.
    EXPECT_EQ(OK(doc_->GetRepos()->Metadata().Get()).Get("uuid")->json(),
              "before")
        << c.json;
  }
}

TEST_F(DocumentImportTest, KeepsARootThatHoldsSomething) {
  ContentNodePtr root = MakeRoot();
  // One child is enough for the old root to count as holding something. With no child, the import
  // would replace it.
  ASSERT_OK(root->AddChildContent("kept", "", 0));
  ASSERT_OK(doc_->PopulateFromMap(json::parse(R"({"content_node": {}})")));
  // The old root, its child and the new top node make three rows. The document now points at the
  // new node, and an empty "content_node" object is enough to create one.
  EXPECT_EQ(Nodes(), 3);
  EXPECT_NE(doc_->GetContentNode(), root);
}

}  // namespace
}  // namespace morvix::model

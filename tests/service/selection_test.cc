// Selection on documents and nodes through the selector adapters, on a
// document made by the document service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/connection.h"
#include "model/content_node.h"
#include "model/document.h"
#include "model/errors.h"
#include "service/document_options.h"
#include "service/document_service.h"
#include "selector/engine.h"
#include "service/selection/cached_source.h"
#include "service/selection/node_source.h"
#include "service/selection/stored_source.h"
#include "testing/status_matchers.h"

namespace morvix::service {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testkit::HasErrorText;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testkit::IsOk;
using ::testing::StartsWith;

// root
//   page p1 (index 0): line "beta" (index 1, tag total),
//                      line "alpha" (index 0, feature color:red)
//   page p2 (index 1): line "gamma" (index 0, tag total): word "g"
// The lines are stored out of document order ("beta" first).
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = OK(service_.CreateDocument({}));
    root_ = doc_->GetContentNode();
    ASSERT_NE(root_, nullptr);
    p1_ = Add(root_, "page", "p1", 0);
    p2_ = Add(root_, "page", "p2", 1);
    beta_ = Add(p1_, "line", "beta", 1);
    alpha_ = Add(p1_, "line", "alpha", 0);
    gamma_ = Add(p2_, "line", "gamma", 0);
    Add(gamma_, "word", "g", 0);
    ASSERT_OK(beta_->Tag("total"));
    ASSERT_OK(gamma_->Tag("total"));
    ASSERT_OK(alpha_->AddFeature("color", "red", "x", true, false));
  }
  void TearDown() override { ASSERT_OK(doc_->Close()); }

  model::ContentNodePtr Add(const model::ContentNodePtr& parent,
                            std::string_view type, std::string content,
                            int64_t index) {
    return OK(parent->AddChildContent(type, std::move(content), index));
  }
  static std::vector<std::string> Contents(
      const model::ContentNodeList& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n->GetContent());
    return out;
  }
  // The ids each selector gives from `from`, one list per selector.
  static std::vector<std::vector<uint64_t>> SelectedIDs(
      const model::ContentNodePtr& from,
      const std::vector<std::string>& selectors) {
    std::vector<std::vector<uint64_t>> out;
    for (const std::string& selector : selectors) {
      std::vector<uint64_t> ids;
      for (const auto& n : OK(from->Select(selector, {}))) {
        ids.push_back(n->GetID());
      }
      out.push_back(ids);
    }
    return out;
  }
  std::vector<std::string> SelectFromDocument(const std::string& selector,
                                              const model::JsonMap& vars = {}) {
    return Contents(OK(doc_->Select(selector, vars)));
  }

  DocumentService service_;
  model::DocumentPtr doc_;
  model::ContentNodePtr root_, p1_, p2_, alpha_, beta_, gamma_;
};

struct SelectionCase {
  const char* selector;
  std::vector<std::string> contents;
};

// Walked and looked-up selectors alike come back in document order; the
// same answers with the labelling caches loaded.
TEST_F(SelectionTest, DocumentSelectionInDocumentOrder) {
  const std::vector<SelectionCase> cases = {
      {"//line", {"alpha", "beta", "gamma"}},
      {"page/line", {"alpha", "beta", "gamma"}},
      {"//line[hasTag('total')]", {"beta", "gamma"}},
      {"//*[hasTag()]", {"beta", "gamma"}},
      {"//line[hasFeature('color', 'red')]", {"alpha"}},
      {"//line[hasFeature('tag', 'total')]", {"beta", "gamma"}},
      {"//line[hasTag('total')][contentRegex('^g')]", {"gamma"}},
      {"//word/..", {"gamma"}},
      {"//line[1]", {"alpha", "gamma"}},
      {"//page[2]//word", {"g"}},
      {"//nothing", {}},
  };
  for (bool preload : {false, true}) {
    if (preload) {
      ASSERT_OK(doc_->PreloadForLabelling());
    }
    for (const SelectionCase& c : cases) {
      EXPECT_THAT(SelectFromDocument(c.selector), ElementsAreArray(c.contents))
          << c.selector << (preload ? " (preloaded)" : "");
    }
  }
}

// Walks, positional steps and lookups answer alike with and without the
// labelling cache, on a tree whose sibling indexes repeat, are missing or
// negative (so that the order of the cache's child lists is not document
// order), and again after writes that add, move and remove nodes while the
// cache is loaded.
TEST_F(SelectionTest, PreloadedSelectionsAnswerAsStoredOnes) {
  // Under p1: siblings with the same index, one without an index, and one
  // with a negative one, each with words below. An index set in memory is
  // written with the next write of the node.
  auto placed = [&](const char* content, std::optional<int64_t> index) {
    model::ContentNodePtr n = OK(p1_->AddChildContent("line", "", {}));
    EXPECT_OK(n->SetIndex(index));
    EXPECT_OK(n->SetContent(content));
    return n;
  };
  model::ContentNodePtr same_a = placed("same-a", 5);
  model::ContentNodePtr same_b = placed("same-b", 5);
  model::ContentNodePtr minus = placed("minus", -1);
  model::ContentNodePtr bare = placed("bare", std::nullopt);
  Add(same_a, "word", "a0", 0);
  Add(same_b, "word", "b0", 0);
  Add(minus, "word", "m0", 0);
  Add(bare, "word", "n0", 0);
  ASSERT_OK(minus->Tag("total"));
  const std::vector<std::string> selectors = {
      "//line",
      "//word",
      "//line[hasTag('total')]",
      "//word[contentRegex('0$')]",
      "page/line",
      "page/line[1]",
      "page/line[last()]",
      "page[1]/line[2]/word",
      "/page/line[1]/word[last()]",
      "//line[word = 'a0']",
      "//page[count(line) = 6]/line[hasTag('total')]",
      "//page[line]/line/word",
      "//line[contentRegex('^same')]/word",
      "//page//line[word]/word",
      "//line/..",
      "//word/../..",
      "page/line[1.7]",
      "page/line[0]",
      "page/*[2]",
  };
  auto answers = [&](const model::ContentNodePtr& from) {
    return SelectedIDs(from, selectors);
  };
  auto expect_same = [&](const char* when) {
    doc_->ClearLabellingCache();
    const auto stored = answers(root_);
    const auto stored_p1 = answers(p1_);
    ASSERT_OK(doc_->PreloadForLabelling());
    // Twice: the second run may take what the first worked out.
    for (int run = 0; run < 2; ++run) {
      const auto preloaded = answers(root_);
      const auto preloaded_p1 = answers(p1_);
      for (size_t i = 0; i < selectors.size(); ++i) {
        EXPECT_EQ(preloaded[i], stored[i]) << selectors[i] << " " << when;
        EXPECT_EQ(preloaded_p1[i], stored_p1[i])
            << selectors[i] << " from p1 " << when;
      }
    }
  };
  expect_same("at first");

  // Writes while the cache is loaded: a node added, one moved, one removed.
  ASSERT_OK(doc_->PreloadForLabelling());
  ASSERT_EQ(answers(root_).size(), selectors.size());
  model::ContentNodePtr late = Add(p2_, "line", "late", 0);
  Add(late, "word", "l0", 0);
  ASSERT_OK(p1_->RemoveChild(*same_b));
  ASSERT_OK(p2_->AddChild(*same_a, 0));
  expect_same("after writes");

  // A word that becomes a line (it moves to a new place in the cache, its
  // id now below the last line's), and a second root with a subtree: the
  // document's root no longer holds every node.
  ASSERT_OK(doc_->PreloadForLabelling());
  ASSERT_EQ(answers(root_).size(), selectors.size());
  model::ContentNodePtr retyped = Add(minus, "word", "m1", 1);
  ASSERT_OK(retyped->SetNodeType("line"));
  ASSERT_OK(retyped->SetContent("retyped"));
  Add(late, "line", "after", 1);
  ASSERT_OK(same_a->Reparent(std::nullopt, 0));
  expect_same("after a type change and a second root");
  EXPECT_THAT(SelectFromDocument("//line[contentRegex('^(same-a|retyped)$')]"),
              ElementsAre("retyped"));
}

// Climbs from many nodes through many parents, in document order and with
// repetitions, answer as the labelling cache does, from the root and from
// inside.
TEST_F(SelectionTest, ClimbsThroughManyParentsAnswerAsPreloaded) {
  // Pages of lines with words, the lines added out of index order, some
  // without words, one page without lines.
  std::vector<model::ContentNodePtr> pages;
  for (int p = 0; p < 4; ++p) {
    model::ContentNodePtr page =
        Add(root_, "page", "q" + std::to_string(p), 2 + p);
    pages.push_back(page);
    if (p == 2) continue;
    for (int l : {3, 0, 2, 1, 5}) {
      model::ContentNodePtr line =
          Add(page, "line", "l" + std::to_string(p) + std::to_string(l), l);
      for (int w = 0; w < l % 3; ++w) Add(line, "word", "w", w);
    }
  }
  const std::vector<std::string> selectors = {
      "//word/..",     "//word/../..", "//line/..",
      "//word[../..]", "//*/..",       "//word/../../line[2]",
  };
  auto answers = [&](const model::ContentNodePtr& from) {
    return SelectedIDs(from, selectors);
  };
  doc_->ClearLabellingCache();
  const auto stored = answers(root_);
  const auto stored_page = answers(pages[1]);
  ASSERT_OK(doc_->PreloadForLabelling());
  const auto preloaded = answers(root_);
  const auto preloaded_page = answers(pages[1]);
  for (size_t i = 0; i < selectors.size(); ++i) {
    EXPECT_EQ(stored[i], preloaded[i]) << selectors[i];
    EXPECT_EQ(stored_page[i], preloaded_page[i]) << selectors[i] << " from q1";
  }
  // Each line with words once per word (and gamma once for its word).
  EXPECT_EQ(stored[0].size(), 3u * (2 + 1 + 2) + 1);
}

TEST_F(SelectionTest, RootRepetitionsFirstAndVariables) {
  // The held root object itself stands for the root.
  model::ContentNodeList self = OK(doc_->Select(".", {}));
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0], root_);
  // A node selected twice is listed twice, side by side.
  EXPECT_THAT(SelectFromDocument("//line/.."), ElementsAre("p1", "p1", "p2"));
  model::ContentNodePtr first = OK(doc_->SelectFirst("//line", {}));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetContent(), "alpha");
  EXPECT_EQ(OK(doc_->SelectFirst("//nothing", {})), nullptr);

  model::JsonMap vars{{"want", "beta"}, {"n", 2}};
  EXPECT_THAT(SelectFromDocument("//line[contentRegex($want)]", vars),
              ElementsAre("beta"));
  EXPECT_THAT(SelectFromDocument("//page[$n]/line", vars),
              ElementsAre("gamma"));
  EXPECT_THAT(doc_->Select("//line[$missing]", {}),
              HasErrorText(StartsWith("evaluation error: ")));
}

TEST_F(SelectionTest, DocumentErrorsAndEmptyDocuments) {
  EXPECT_THAT(doc_->Select("//line[", {}),
              HasErrorText(StartsWith("parse error: ")));
  EXPECT_THAT(doc_->Select("count(//line)", {}),
              HasErrorText("invalid result type: expected nodes, got int64"));

  // Without a root nothing is selected, and the selector is not read.
  ASSERT_OK(doc_->SetContentNode(nullptr));
  EXPECT_THAT(doc_->Select("//line[", {}), testkit::IsOkAndHolds(IsEmpty()));

  ASSERT_OK(doc_->Close());
  EXPECT_TRUE(Is(doc_->Select("//line", {}).error(), model::ErrDocumentClosed));
  // A node keeps selecting after its document is closed (its repositories
  // fail cleanly on the closed database).
  Result<model::ContentNodeList> after = p1_->Select("line", {});
  if (after) {
    EXPECT_THAT(Contents(*after), IsEmpty());
  }
}

TEST_F(SelectionTest, NodeSelectionStaysInsideTheNode) {
  EXPECT_THAT(Contents(OK(p1_->Select("line", {}))),
              ElementsAre("alpha", "beta"));
  // Looked-up nodes outside the starting node are left out.
  EXPECT_THAT(Contents(OK(p1_->Select("//line", {}))),
              ElementsAre("alpha", "beta"));
  EXPECT_THAT(Contents(OK(p2_->Select("//line[hasTag('total')]", {}))),
              ElementsAre("gamma"));
  EXPECT_THAT(Contents(OK(gamma_->Select("..", {}))), ElementsAre("p2"));
  model::ContentNodePtr first = OK(p2_->SelectFirst("//word", {}));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetContent(), "g");

  model::ContentNode unwired("line", "x");
  EXPECT_TRUE(Is(unwired.Select("line", {}).error(),
                 model::ErrRepositoryNotInitialized));
}

// A line whose parent is not stored (a damaged file) lies under no root:
// a selection from the document leaves it out, with the labelling cache as
// without it.
TEST_F(SelectionTest, NodeOfAMissingParentIsUnderNoRoot) {
  model::ContentNodePtr lost = Add(p2_, "line", "lost", 1);
  ASSERT_OK(doc_->GetConnection()->ExecScript(
      "PRAGMA foreign_keys = OFF; UPDATE mrvx_content_nodes SET parent_id = "
      "999999 WHERE id = " +
      std::to_string(lost->GetID()) + "; PRAGMA foreign_keys = ON;"));
  for (bool preloaded : {false, true}) {
    if (preloaded) {
      ASSERT_OK(doc_->PreloadForLabelling());
    }
    for (int run = 0; run < 2; ++run) {
      EXPECT_THAT(SelectFromDocument("//line"),
                  ElementsAre("alpha", "beta", "gamma"))
          << preloaded;
    }
  }
}

// The lookups of both node sources find stored features only, and the
// same nodes.
TEST_F(SelectionTest, FeatureLookupFindsStoredFeaturesOnly) {
  for (bool preloaded : {false, true}) {
    if (preloaded) {
      ASSERT_OK(doc_->PreloadForLabelling());
    }
    std::unique_ptr<NodeSource> source =
        ChooseNodeSource(doc_->GetRepos().get(), root_->GetRecord());
    ASSERT_EQ(dynamic_cast<CachedSource*>(source.get()) != nullptr, preloaded);
    EXPECT_THAT(OK(source->SelectNodesByFeature("tag", "total")), IsEmpty());
    EXPECT_THAT(OK(source->SelectNodesByFeature("color", "red")).size(), 1u);
    EXPECT_THAT(OK(source->SelectNodesByTag("total")).size(), 2u);
    EXPECT_THAT(OK(source->FindByNodeTypeName("line")).size(), 3u);
    EXPECT_THAT(OK(source->GetAllTaggedNodes()).size(), 2u);
  }
  StoredSource none(nullptr, root_->GetRecord());
  EXPECT_THAT(OK(none.GetAllTaggedNodes()), IsEmpty());
}

// The work limit stops runaway selectors only: a selector whose work grows
// with the square of the document finishes on a preloaded text document of
// 2,000 lines.
TEST_F(SelectionTest, QuadraticSelectorOnAPreloadedTextDocument) {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) text += '\n';
    text += "line " + std::to_string(i);
  }
  model::DocumentPtr doc = OK(service_.CreateDocumentFromText(text, "\n", {}));
  ASSERT_OK(doc->PreloadForLabelling());
  EXPECT_THAT(doc->Select("//text[count(../text) > 1]", {}),
              testkit::IsOkAndHolds(::testing::SizeIs(2000)));
  ASSERT_OK(doc->Close());
}

// Reads of the labelling cache: a child picked by its place is read up to
// it, and a selection that reads the same nodes again and again makes each
// of them once past as many as the cache holds. Reads of the database count
// their statements and nodes; reads of the cache count none.
TEST_F(SelectionTest, ReadsOfTheLoadedCache) {
  Add(p1_, "line", "delta", 2);
  auto statements = [&] {
    std::shared_ptr<NodeSource> source =
        ChooseNodeSource(doc_->GetRepos().get(), root_->GetRecord());
    selector::Engine engine;
    engine.SetRepositories(source);
    EXPECT_TRUE(
        engine.Execute(source->Start(), "page/line[hasTag('total')]/..", {})
            .has_value());
    const selector::WorkDone& work = engine.LastWork();
    return std::vector<int64_t>{
        work.count[static_cast<size_t>(selector::Work::kStatement)],
        work.count[static_cast<size_t>(selector::Work::kStoredNode)]};
  };
  // The pages, the lines of each, each line's tags and the two lines'
  // parents.
  EXPECT_THAT(statements(), ElementsAre(1 + 2 + 4 + 2, 2 + 4 + 2));
  ASSERT_OK(doc_->PreloadForLabelling());
  EXPECT_THAT(statements(), ElementsAre(0, 0));

  const model::CachedNodeView* view =
      doc_->GetRepos()->NodeLabelling().LoadedNodes();
  ASSERT_NE(view, nullptr);
  CachedSource reads(doc_->GetRepos().get(), view,
                     view->PlaceOf(root_->GetID()), root_->GetID());
  const selector::NodeList lines = reads.Children(p1_->GetID());
  ASSERT_EQ(lines.size(), 3u);
  selector::NodeList out;
  EXPECT_EQ(reads.Children(p1_->GetID(), {.type = "line", .position = 2},
                                 out),
            2u);
  EXPECT_EQ(reads.Children(p1_->GetID(), {.type = "*"}, out), 3u);
  EXPECT_EQ(reads.Children(
                p1_->GetID(),
                {.type = "line", .position = selector::ChildSelection::kLast},
                out),
            3u);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0]->GetID(), lines[1]->GetID());
  EXPECT_EQ(out[4]->GetID(), lines[2]->GetID());
  const size_t held = view->NodeCount();
  for (int i = 0; i < 2000; ++i) {
    out.clear();
    reads.Children(p1_->GetID(), {.type = "*"}, out);
  }
  EXPECT_LE(reads.NodesMade(), 2 * held + kNodesPerBlock);
}

// Reads of the database that a selection holds to its end take memory fresh
// from the system, and count it: on a chain of nodes, a selector that keeps
// every node of a walk below each node counts the records it holds, and one
// that makes the same reads and drops each walk counts the most it held at
// once (one walk's).
TEST_F(SelectionTest, ReadsHeldToTheEndCountTheirMemory) {
  constexpr int kDepth = 40;
  model::DocumentPtr doc = OK(service_.CreateDocument({}));
  model::ContentNodePtr node = doc->GetContentNode();
  for (int i = 0; i < kDepth; ++i) {
    node = OK(node->AddChildContent("node", "n" + std::to_string(i), -1));
  }
  auto work = [&](const char* selector) {
    std::shared_ptr<NodeSource> source = ChooseNodeSource(
        doc->GetRepos().get(), doc->GetContentNode()->GetRecord());
    selector::Engine engine;
    engine.SetRepositories(source);
    EXPECT_THAT(engine.Execute(source->Start(), selector, {}),
                testkit::IsOkAndHolds(::testing::Not(IsEmpty())))
        << selector;
    return engine.LastWork();
  };
  auto of = [](const selector::WorkDone& done, selector::Work kind) {
    return done.count[static_cast<size_t>(kind)];
  };
  const selector::WorkDone held = work("//.//.");
  const selector::WorkDone dropped = work("//*[count(.//.) > 0]");
  // Each node below the root read once by the walk from the root, and once
  // by the walk below each node above it.
  constexpr int64_t kReads = kDepth + kDepth * (kDepth + 1) / 2;
  EXPECT_EQ(of(held, selector::Work::kStoredNode), kReads);
  EXPECT_GE(of(dropped, selector::Work::kStoredNode), kReads - kDepth);
  EXPECT_GE(of(held, selector::Work::kStoredHeld),
            kReads * static_cast<int64_t>(sizeof(model::NodeRecord)));
  EXPECT_GT(of(held, selector::Work::kStoredHeld),
            5 * of(dropped, selector::Work::kStoredHeld));
  EXPECT_GT(held.units, 2 * dropped.units);
  ASSERT_OK(doc->Close());
}

}  // namespace
}  // namespace morvix::service

// Selection on a document of 101,101 nodes against pugixml's XPath over the
// same tree as XML, in the same run. The tree: a root with 100 pages, each
// with 10 paragraphs of 10 lines of 9 words; every tenth line carries the
// tag "x" (an attribute tag="x" in the XML); words hold one of eight short
// texts (the XML element's text). Each query runs on our side through
// Document::Select from the root, once with the labelling caches loaded
// (PreloadForLabelling) and once without; the baseline evaluates a
// precompiled XPath query to a node set:
//   type         //line                        //line
//   type_tag     //line[hasTag('x')]           //line[@tag='x']
//   content_re   //word[contentRegex('^al')]   //word[starts-with(., 'al')]
// The run ends with "ratio selector_<query> <ours / pugixml>" lines, with
// the preload, and "ratio selector_<query>_cold ..." without it.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "model/content_node.h"
#include "model/document.h"
#include "service/document_options.h"
#include "service/document_service.h"

namespace {

constexpr int kPages = 100;
constexpr int kParas = 10;
constexpr int kLines = 10;
constexpr int kWords = 9;
const char* const kTexts[] = {"alpha", "beta",  "gamma", "delta",
                              "also",  "omega", "sigma", "kappa"};

template <typename T>
T Must(morvix::Result<T> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().Text());
  return std::move(*r);
}
void Must(morvix::Status s, const char* what) {
  if (!s) throw std::runtime_error(std::string(what) + ": " + s.error().Text());
}

// Calls `visit(kind, parent_path, index, text, tagged)` for every node below
// the root, parents first.
struct TreeShape {
  template <typename Page, typename Para, typename Line, typename Word>
  static void Build(Page page, Para para, Line line, Word word) {
    int line_no = 0, word_no = 0;
    for (int p = 0; p < kPages; ++p) {
      auto pg = page(p);
      for (int a = 0; a < kParas; ++a) {
        auto pa = para(pg, a);
        for (int l = 0; l < kLines; ++l, ++line_no) {
          auto ln = line(pa, l, line_no % 10 == 0);
          for (int w = 0; w < kWords; ++w, ++word_no) {
            word(ln, w, kTexts[word_no % 8]);
          }
        }
      }
    }
  }
};

morvix::model::DocumentPtr BuildDocument() {
  static morvix::service::DocumentService service;
  auto doc = Must(service.CreateDocument({}), "CreateDocument");
  auto root = doc->GetContentNode();
  using Node = morvix::model::ContentNodePtr;
  Must(doc->BeginTransaction(), "BeginTransaction");
  TreeShape::Build(
      [&](int p) { return Must(root->AddChildContent("page", "", p), "page"); },
      [&](const Node& pg, int a) {
        return Must(pg->AddChildContent("para", "", a), "para");
      },
      [&](const Node& pa, int l, bool tagged) {
        Node n = Must(pa->AddChildContent("line", "", l), "line");
        if (tagged) Must(n->Tag("x"), "tag");
        return n;
      },
      [&](const Node& ln, int w, const char* text) {
        Must(ln->AddChildContent("word", text, w), "word");
      });
  Must(doc->CommitTransaction(), "CommitTransaction");
  return doc;
}

morvix::model::DocumentPtr& Document() {
  static morvix::model::DocumentPtr doc = BuildDocument();
  return doc;
}

pugi::xml_document& Xml() {
  static pugi::xml_document* xml = [] {
    auto* x = new pugi::xml_document();
    pugi::xml_node root = x->append_child("root");
    using N = pugi::xml_node;
    TreeShape::Build([&](int) { return root.append_child("page"); },
                     [&](N pg, int) { return pg.append_child("para"); },
                     [&](N pa, int, bool tagged) {
                       N n = pa.append_child("line");
                       if (tagged) n.append_attribute("tag") = "x";
                       return n;
                     },
                     [&](N ln, int, const char* text) {
                       ln.append_child("word")
                           .append_child(pugi::node_pcdata)
                           .set_value(text);
                     });
    return x;
  }();
  return *xml;
}

struct Query {
  const char* name;
  const char* selector;
  const char* xpath;
  size_t expected;
};
const Query kQueries[] = {
    {"type", "//line", "//line", 10000},
    {"type_tag", "//line[hasTag('x')]", "//line[@tag='x']", 1000},
    {"content_re", "//word[contentRegex('^al')]",
     "//word[starts-with(., 'al')]", 22500},
};

void BM_Select(benchmark::State& state) {
  const Query& q = kQueries[state.range(0)];
  const bool preload = state.range(1) != 0;
  auto& doc = Document();
  if (preload) {
    Must(doc->PreloadForLabelling(), "PreloadForLabelling");
  } else {
    doc->ClearLabellingCache();
  }
  for (auto _ : state) {
    auto nodes = Must(doc->Select(q.selector, {}), q.selector);
    if (nodes.size() != q.expected) {
      throw std::runtime_error(std::string(q.selector) + ": " +
                               std::to_string(nodes.size()) + " nodes");
    }
    benchmark::DoNotOptimize(nodes);
  }
  doc->ClearLabellingCache();
}

void BM_XPath(benchmark::State& state) {
  const Query& q = kQueries[state.range(0)];
  pugi::xml_document& xml = Xml();
  pugi::xpath_query query(q.xpath);
  for (auto _ : state) {
    pugi::xpath_node_set set = query.evaluate_node_set(xml);
    if (set.size() != q.expected) {
      throw std::runtime_error(std::string(q.xpath) + ": " +
                               std::to_string(set.size()) + " nodes");
    }
    benchmark::DoNotOptimize(set);
  }
}

}  // namespace

BENCHMARK(BM_Select)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XPath)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    names.push_back(std::string("selector_") + kQueries[i].name);
    names.push_back(names.back() + "_cold");
  }
  std::vector<std::string> runs;
  std::vector<bench::Comparison> comparisons;
  for (int i = 0; i < 3; ++i) {
    runs.push_back("BM_Select/" + std::to_string(i) + "/1");
    runs.push_back("BM_Select/" + std::to_string(i) + "/0");
    runs.push_back("BM_XPath/" + std::to_string(i));
  }
  for (int i = 0; i < 3; ++i) {
    comparisons.push_back({names[2 * i].c_str(), runs[3 * i].c_str(),
                           runs[3 * i + 2].c_str()});
    comparisons.push_back({names[2 * i + 1].c_str(), runs[3 * i + 1].c_str(),
                           runs[3 * i + 2].c_str()});
  }
  return bench::RunAndCompare(argc, argv, 3, comparisons);
}

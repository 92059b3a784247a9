// Selection through the C interface against pugixml's XPath over the same
// tree as XML, in the same run. The tree: a root with pages (100 for 101,101
// nodes, 1,000 for 1,011,001), each with 10 paragraphs ("para") of 10 lines
// of 9 words; every tenth line carries the tag "x" (an attribute tag="x" in
// the XML); words hold one of eight short texts (the XML element's text).
// Ours is DocumentSelect from the root of the preloaded document, the
// handles it hands out freed as a host frees them; the baseline evaluates a
// precompiled XPath query to a node set, from the document (absolute paths)
// or from the root element (relative ones):
//   type          //line                         //line
//   type_tag      //line[hasTag('x')]            //line[@tag='x']
//   content_re    //word[contentRegex('^al')]    //word[starts-with(., 'al')]
//   child_first   /page/para/line[1]             /root/page/para/line[1]
//   last_word     page[50]/para/line/word[last()]  (the same)
//   word_text     //line[word[content() = 'x']]  //line[word[. = 'x']]
//   count_tag     //para[count(line) = 10]/line[hasTag('x')]
//                                      //para[count(line) = 10]/line[@tag='x']
// The run ends with "ratio selector_<query>_capi <ours / pugixml>" for the
// first three at 101,101 nodes and "..._capi_1m" at 1,011,001 nodes, and
// "ratio selector_<query>" for the path shapes at 101,101 nodes.
// MORVIX_BENCH_QUICK=1 (scripts/bench --quick) leaves out the 1M runs.
#include <deque>
#include <pugixml.hpp>

#include "bench_support.h"

namespace bench {
namespace {

constexpr int kParas = 10;
constexpr int kLines = 10;
constexpr int kWords = 9;
const char* const kTexts[] = {"alpha", "beta",  "gamma", "delta",
                              "also",  "omega", "sigma", "kappa"};
// Pages by the benchmarks' size argument.
const int kPagesOf[] = {100, 1000};
const char* const kSizeNames[] = {"", "_1m"};

// Calls page(p), para(page, a), line(para, l, tagged) and word(line, w,
// text) for every node below the root, parents first.
template <typename Page, typename Para, typename Line, typename Word>
void ForEachNode(int size, Page page, Para para, Line line, Word word) {
  int line_no = 0, word_no = 0;
  for (int p = 0; p < kPagesOf[size]; ++p) {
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

// The document of each size, built and preloaded once for the run.
uint64_t Document(int size) {
  static uint64_t docs[2] = {0, 0};
  if (docs[size] != 0) return docs[size];
  const uint64_t doc = CreateDocument(nullptr);
  Check(doc != 0, "CreateDocument");
  const uint64_t root = GetDocumentContentNode(doc);
  Check(BeginTransaction(doc) == 1, "BeginTransaction");
  auto add = [](uint64_t parent, const char* type, const char* text) {
    const uint64_t node = AddChildContent(parent, type, text, -1);
    Check(node != 0, "AddChildContent");
    return node;
  };
  std::vector<uint64_t> handles;
  ForEachNode(
      size,
      [&](int) { return handles.emplace_back(add(root, "page", "")); },
      [&](uint64_t pg, int) { return handles.emplace_back(add(pg, "para", "")); },
      [&](uint64_t pa, int, bool tagged) {
        const uint64_t line = handles.emplace_back(add(pa, "line", ""));
        if (tagged) Check(TagNode(line, "x", nullptr) == 1, "TagNode");
        return line;
      },
      [&](uint64_t ln, int, const char* text) {
        FreeHandle(add(ln, "word", text));
      });
  Check(CommitTransaction(doc) == 1, "CommitTransaction");
  for (uint64_t h : handles) FreeHandle(h);
  FreeHandle(root);
  Check(PreloadForLabelling(doc) == 0, "PreloadForLabelling");
  docs[size] = doc;
  return doc;
}

pugi::xml_document& Xml(int size) {
  static pugi::xml_document* xml[2] = {nullptr, nullptr};
  if (xml[size] != nullptr) return *xml[size];
  auto* x = new pugi::xml_document();
  pugi::xml_node root = x->append_child("root");
  using N = pugi::xml_node;
  ForEachNode(
      size, [&](int) { return root.append_child("page"); },
      [&](N pg, int) { return pg.append_child("para"); },
      [&](N pa, int, bool tagged) {
        N n = pa.append_child("line");
        if (tagged) n.append_attribute("tag") = "x";
        return n;
      },
      [&](N ln, int, const char* text) {
        ln.append_child("word").append_child(pugi::node_pcdata).set_value(text);
      });
  xml[size] = x;
  return *x;
}

struct Query {
  const char* name;
  const char* selector;
  const char* xpath;
  bool from_root_element;  // the XPath is relative to the root element
  int64_t expected[2];     // results at each size
  bool at_1m;
};
const Query kQueries[] = {
    {"type", "//line", "//line", false, {10000, 100000}, true},
    {"type_tag", "//line[hasTag('x')]", "//line[@tag='x']", false,
     {1000, 10000}, true},
    {"content_re", "//word[contentRegex('^al')]",
     "//word[starts-with(., 'al')]", false, {22500, 225000}, true},
    {"child_first", "/page/para/line[1]", "/root/page/para/line[1]", false,
     {1000, 10000}, false},
    {"last_word", "page[50]/para/line/word[last()]",
     "page[50]/para/line/word[last()]", true, {100, 100}, false},
    // Both read the text of every word child of every line: here a node is
    // never compared by its text, so "//line[word = 'x']" would compare the
    // list of words itself and read no text at all.
    {"word_text", "//line[word[content() = 'x']]", "//line[word[. = 'x']]",
     false, {0, 0}, false},
    {"count_tag", "//para[count(line) = 10]/line[hasTag('x')]",
     "//para[count(line) = 10]/line[@tag='x']", false, {1000, 10000}, false},
};
constexpr int kQueryCount = sizeof kQueries / sizeof kQueries[0];

void BM_Select(benchmark::State& state) {
  const Query& q = kQueries[state.range(0)];
  const int size = static_cast<int>(state.range(1));
  const uint64_t doc = Document(size);
  for (auto _ : state) {
    int count = 0;
    uint64_t* nodes = DocumentSelect(doc, q.selector, nullptr, 0, &count);
    if (count != q.expected[size]) {
      throw std::runtime_error(std::string(q.selector) + ": " +
                               std::to_string(count) + " nodes");
    }
    for (int i = 0; i < count; ++i) FreeHandle(nodes[i]);
    FreeHandleArray(nodes);
  }
}

void BM_XPath(benchmark::State& state) {
  const Query& q = kQueries[state.range(0)];
  const int size = static_cast<int>(state.range(1));
  pugi::xml_document& xml = Xml(size);
  const pugi::xml_node context =
      q.from_root_element ? xml.document_element() : pugi::xml_node(xml);
  pugi::xpath_query query(q.xpath);
  for (auto _ : state) {
    pugi::xpath_node_set set = query.evaluate_node_set(context);
    if (static_cast<int64_t>(set.size()) != q.expected[size]) {
      throw std::runtime_error(std::string(q.xpath) + ": " +
                               std::to_string(set.size()) + " nodes");
    }
    benchmark::DoNotOptimize(set);
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  const char* quick_env = getenv("MORVIX_BENCH_QUICK");
  const bool quick = quick_env != nullptr && *quick_env != 0 &&
                     std::strcmp(quick_env, "0") != 0;
  std::deque<std::string> names;  // kept in place for the comparisons
  std::vector<Comparison> comparisons;
  for (int i = 0; i < kQueryCount; ++i) {
    const Query& q = kQueries[i];
    for (int size = 0; size < (q.at_1m && !quick ? 2 : 1); ++size) {
      for (auto fn : {BM_Select, BM_XPath}) {
        benchmark::RegisterBenchmark(fn == BM_Select ? "BM_Select" : "BM_XPath",
                                     fn)
            ->Args({i, size})
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(size == 0 ? 5 : 3);
      }
      const std::string args = "/" + std::to_string(i) + "/" +
                               std::to_string(size);
      names.push_back(std::string("selector_") + q.name +
                      (q.at_1m ? "_capi" : "") + kSizeNames[size]);
      names.push_back("BM_Select" + args);
      names.push_back("BM_XPath" + args);
      const size_t at = names.size();
      comparisons.push_back({names[at - 3].c_str(), names[at - 2].c_str(),
                             names[at - 1].c_str()});
    }
  }
  return RunAndCompare(argc, argv, 5, comparisons);
}

// The selector's work limit on text documents of 2,000, 10,000 and 100,000
// lines (a root with one "text" node per line; every tenth line tagged
// "x") and on chains of 50, 200 and 1,000 nodes below the root (each the
// only child of the one before), read from the database ("cold") and with
// the labelling caches loaded ("preloaded"). Each selector runs once per
// size and mode through Document::Select from the root, and the run ends
// with a table telling for each whether it completed (and with how many
// nodes) or was refused ("selector evaluation limit exceeded"), and its
// time and the process's processor time. The limit stops runaway selectors
// only: a selector that finishes within about five seconds completes, and
// none runs much longer than that before it is refused. The selectors on
// the text documents, all of them quadratic or worse in the document's
// size:
//   lines_sharing_parent  //text[count(../text) > 1]
//   last_sibling_equals   //text[. = ../text[last()]]
//   siblings_matching     //text[count(../text[contentRegex('1$')]) > 0]
//   tagged_siblings       //text[hasTag('x')][count(../text[hasTag('x')]) > 0]
//   union_per_line        //text[count(//text | ../text) > 0]
//   equals_every_node     //*[. = //*]
//   siblings_of_siblings  //text/../text
//   cubic                 //text[count(../text[count(../text) > 0]) > 0]
// and on the chains, where each "//." walks the chain below every node the
// step before gave (the same nodes many times over), each read of the
// database held to the end:
//   chain_walks_3         //.//.//.
//   chain_walks_4         //.//.//.//.
// There is no baseline: what is measured is where the limit stops a run,
// not how fast the work is done (the other selector benchmarks compare
// that with pugixml). MORVIX_BENCH_QUICK=1 leaves out the 100,000 lines and
// the chain of 1,000.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/content_node.h"
#include "model/document.h"
#include "service/document_options.h"
#include "service/document_service.h"

namespace {

using morvix::model::DocumentPtr;

template <typename T>
T Must(morvix::Result<T> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().Text());
  return std::move(*r);
}
void Must(morvix::Status s, const char* what) {
  if (!s) throw std::runtime_error(std::string(what) + ": " + s.error().Text());
}

// The documents: text documents of some lines, and chains of some nodes.
enum class Shape { kText, kChain };

struct Query {
  const char* name;
  const char* selector;
  Shape shape;
};
const Query kQueries[] = {
    {"lines_sharing_parent", "//text[count(../text) > 1]", Shape::kText},
    {"last_sibling_equals", "//text[. = ../text[last()]]", Shape::kText},
    {"siblings_matching", "//text[count(../text[contentRegex('1$')]) > 0]",
     Shape::kText},
    {"tagged_siblings", "//text[hasTag('x')][count(../text[hasTag('x')]) > 0]",
     Shape::kText},
    {"union_per_line", "//text[count(//text | ../text) > 0]", Shape::kText},
    {"equals_every_node", "//*[. = //*]", Shape::kText},
    {"siblings_of_siblings", "//text/../text", Shape::kText},
    {"cubic", "//text[count(../text[count(../text) > 0]) > 0]", Shape::kText},
    {"chain_walks_3", "//.//.//.", Shape::kChain},
    {"chain_walks_4", "//.//.//.//.", Shape::kChain},
};
constexpr int kQueryCount = sizeof kQueries / sizeof kQueries[0];
constexpr int kSizeCount = 3;
// Lines of the text documents, nodes below the root of the chains.
const int kSizes[][kSizeCount] = {{2000, 10000, 100000}, {50, 200, 1000}};

int SizeOf(Shape shape, int size) {
  return kSizes[static_cast<int>(shape)][size];
}

morvix::service::DocumentService& Service() {
  static morvix::service::DocumentService service;
  return service;
}

// The text document of `lines` lines.
DocumentPtr TextDocument(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    if (i > 0) text += '\n';
    text += "line " + std::to_string(i) + " of the text";
  }
  DocumentPtr doc =
      Must(Service().CreateDocumentFromText(text, "\n", {}), "text");
  auto lines_read = Must(doc->GetContentNode()->GetChildren(), "lines");
  Must(doc->BeginTransaction(), "BeginTransaction");
  for (size_t i = 0; i < lines_read.size(); i += 10) {
    Must(lines_read[i]->Tag("x"), "Tag");
  }
  Must(doc->CommitTransaction(), "CommitTransaction");
  return doc;
}

// The chain of `depth` nodes below the root.
DocumentPtr ChainDocument(int depth) {
  DocumentPtr doc = Must(Service().CreateDocument({}), "CreateDocument");
  morvix::model::ContentNodePtr node = doc->GetContentNode();
  Must(doc->BeginTransaction(), "BeginTransaction");
  for (int i = 0; i < depth; ++i) {
    node = Must(node->AddChildContent("node", "node " + std::to_string(i),
                                      std::nullopt),
                "AddChildContent");
  }
  Must(doc->CommitTransaction(), "CommitTransaction");
  return doc;
}

// The document of that shape and size, made once.
morvix::model::Document& Document(Shape shape, int size) {
  static std::map<std::pair<Shape, int>, DocumentPtr> docs;
  DocumentPtr& doc = docs[{shape, size}];
  if (doc == nullptr) {
    doc = shape == Shape::kText ? TextDocument(size) : ChainDocument(size);
  }
  return *doc;
}

struct Outcome {
  std::string result;  // "completed (n nodes)", "refused" or the error
  double seconds = 0;
  double cpu_seconds = 0;  // the process's processor time
};
std::map<std::string, Outcome>& Outcomes() {
  static std::map<std::string, Outcome> outcomes;
  return outcomes;
}
std::string Key(int query, int size, bool preloaded) {
  char key[64];
  std::snprintf(key, sizeof key, "%02d/%d/%d", query, size, preloaded ? 1 : 0);
  return key;
}

// Arguments: query, size (an index into its shape's sizes), preloaded.
void BM_Limit(benchmark::State& state) {
  const Query& q = kQueries[state.range(0)];
  const int size = static_cast<int>(state.range(1));
  const bool preloaded = state.range(2) != 0;
  morvix::model::Document& doc = Document(q.shape, SizeOf(q.shape, size));
  if (preloaded) {
    Must(doc.PreloadForLabelling(), "PreloadForLabelling");
  } else {
    doc.ClearLabellingCache();
  }
  // Memory that earlier runs freed goes back to the system, so that a run
  // takes fresh memory as it would in a process of its own.
  malloc_trim(0);
  Outcome outcome;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    auto nodes = doc.Select(q.selector, {});
    outcome.cpu_seconds =
        static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    outcome.seconds = std::chrono::duration<double>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    if (nodes) {
      outcome.result =
          "completed (" + std::to_string(nodes->size()) + " nodes)";
      state.counters["completed"] = 1;
    } else if (nodes.error().Text().find(
                   "selector evaluation limit exceeded") !=
               std::string::npos) {
      outcome.result = "refused";
      state.counters["completed"] = 0;
    } else {
      outcome.result = "failed: " + nodes.error().Text();
      state.counters["completed"] = 0;
    }
  }
  Outcomes()[Key(state.range(0), size, preloaded)] = outcome;
  doc.ClearLabellingCache();
}

// The table of the selectors of one shape.
void PrintTable(Shape shape, int sizes) {
  std::printf("\n%-22s %8s  %-26s %8s %8s  %-26s %8s %8s\n", "selector",
              shape == Shape::kText ? "lines" : "depth", "preloaded", "seconds",
              "cpu", "cold", "seconds", "cpu");
  for (int q = 0; q < kQueryCount; ++q) {
    if (kQueries[q].shape != shape) continue;
    for (int size = 0; size < sizes; ++size) {
      const auto pre = Outcomes().find(Key(q, size, true));
      const auto cold = Outcomes().find(Key(q, size, false));
      if (pre == Outcomes().end() && cold == Outcomes().end()) continue;
      auto text = [](auto it) {
        return it == Outcomes().end() ? std::string("-") : it->second.result;
      };
      auto secs = [](auto it) {
        return it == Outcomes().end() ? 0.0 : it->second.seconds;
      };
      auto cpu = [](auto it) {
        return it == Outcomes().end() ? 0.0 : it->second.cpu_seconds;
      };
      std::printf("%-22s %8d  %-26s %8.2f %8.2f  %-26s %8.2f %8.2f\n",
                  kQueries[q].name, SizeOf(shape, size), text(pre).c_str(),
                  secs(pre), cpu(pre), text(cold).c_str(), secs(cold),
                  cpu(cold));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* quick = std::getenv("MORVIX_BENCH_QUICK");
  const int sizes = quick != nullptr && std::string(quick) == "1" ? 2 : 3;
  for (int q = 0; q < kQueryCount; ++q) {
    for (int size = 0; size < sizes; ++size) {
      for (int preloaded : {1, 0}) {
        benchmark::RegisterBenchmark(
            (std::string("BM_Limit/") + kQueries[q].name + "/" +
             std::to_string(SizeOf(kQueries[q].shape, size)) +
             (preloaded != 0 ? "/preloaded" : "/cold"))
                .c_str(),
            BM_Limit)
            ->Args({q, size, preloaded})
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  PrintTable(Shape::kText, sizes);
  PrintTable(Shape::kChain, sizes);
  return 0;
}

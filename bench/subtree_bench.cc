// Deleting subtrees through the C interface against raw SQLite deleting the
// same rows in the same run: DeleteContentNode of each of 10 blocks of 1,000
// descendants, and of 100 leaves, on a document file opened in place (each
// call one write transaction of the file, as a host sees it). See README.md
// ("Subtrees") for what the baselines do.
#include <string>
#include <vector>

#include "bench_support.h"
#include "feature_fixtures.h"

namespace bench {
namespace {

// Each block holds kLines lines (a text, a box, and on every tenth line the
// tag "x"), each line kWords words with texts.
constexpr int kBlocks = 10;
constexpr int kLines = 100;
constexpr int kWords = 9;
constexpr int kDescendants = kLines * (1 + kWords);
static_assert(kDescendants == 1000);

// Under the root kBlocks blocks, made through the JSON import and tagged
// through the C interface, so that a count of calls of DeleteContentNode
// (callgrind) counts only the measured calls.
const std::string& SubtreesFile() {
  static const std::string path = [] {
    std::string words;
    for (int w = 0; w < kWords; ++w) {
      words += std::string(w > 0 ? "," : "") +
               R"({"type":"word","content":"w)" + std::to_string(w) + R"("})";
    }
    std::string lines;
    for (int i = 0; i < kLines; ++i) {
      std::string line = BoxedLineJson(i, 0, 5 * i);
      line.insert(line.size() - 1, R"(,"children":[)" + words + "]");
      lines += (i > 0 ? "," : "") + line;
    }
    std::string json = R"({"content_node":{"type":"root","children":[)";
    for (int b = 0; b < kBlocks; ++b) {
      json += std::string(b > 0 ? "," : "") +
              R"({"type":"block","children":[)" + lines + "]}";
    }
    json += "]}}";
    const uint64_t doc = CreateDocumentFromJSON(json.c_str(), 0);
    Check(doc != 0, "CreateDocumentFromJSON");
    const uint64_t root = GetDocumentContentNode(doc);
    int blocks = 0;
    uint64_t* block = GetNodeChildren(root, &blocks);
    Check(block != nullptr && blocks == kBlocks, "GetNodeChildren");
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < kLines; i += 10) {
        const uint64_t line = GetNodeChild(block[b], i);
        Check(line != 0 && TagNode(line, "x", nullptr) == 1, "TagNode");
        FreeHandle(line);
      }
      FreeHandle(block[b]);
    }
    FreeHandleArray(block);
    FreeHandle(root);
    const std::string p = WorkDir() + "/fixture_subtrees.mrvx";
    SaveAndClose(doc, p);
    return p;
  }();
  return path;
}

void BM_SubtreeDelete_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const OpenedBlocks opened = OpenBlocksInPlace(
        SubtreesFile(), "subtree_delete", kBlocks, /*preload=*/false);
    state.ResumeTiming();
    for (uint64_t block : opened.blocks) {
      Check(DeleteContentNode(block) == 1, "DeleteContentNode");
    }
    state.PauseTiming();
    Check(GetNodeChildCount(opened.root) == 0, "children left");
    opened.Close(/*freed=*/true);  // DeleteContentNode freed the blocks
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

// Per call: BEGIN IMMEDIATE; the DELETE of the node's row, whose subtree,
// parts, boxes and tag links the schema's foreign keys delete with it;
// COMMIT. Kept out of line, so that callgrind can count its instructions
// alone (--toggle-collect='*DeleteThroughSqlite*').
[[gnu::noinline]] void DeleteThroughSqlite(sqlite3* db,
                                           const std::vector<int64_t>& nodes) {
  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  sqlite3_stmt* remove =
      Prepare(db, "DELETE FROM mrvx_content_nodes WHERE id = ?");
  for (const int64_t node : nodes) {
    Step(db, begin, "BEGIN");
    sqlite3_bind_int64(remove, 1, node);
    Step(db, remove, "DELETE");
    Step(db, commit, "COMMIT");
  }
  for (sqlite3_stmt* st : {begin, commit, remove}) sqlite3_finalize(st);
}

void BM_SubtreeDelete_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenRawCopyInPlace("subtree_delete_sqlite", SubtreesFile());
    const std::vector<int64_t> blocks = BlockIds(db, kBlocks);
    state.ResumeTiming();
    DeleteThroughSqlite(db, blocks);
    state.PauseTiming();
    sqlite3_stmt* left = Prepare(
        db,
        "SELECT (SELECT count(*) FROM mrvx_content_nodes) || ',' || "
        "(SELECT count(*) FROM mrvx_content_node_parts) || ',' || "
        "(SELECT count(*) FROM mrvx_rectangular_bounding_boxes) || ',' || "
        "(SELECT count(*) FROM mrvx_content_node_tag_links)");
    CheckSqlite(sqlite3_step(left), db, "rows left");
    CheckSame(reinterpret_cast<const char*>(sqlite3_column_text(left, 0)),
              "1,0,0,0", "rows left");
    sqlite3_finalize(left);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The leaves deleted by subtree_delete_leaf: the first word ("w0") of each
// line of the first block.
constexpr int kLeaves = kLines;

void BM_SubtreeDeleteLeaf_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const OpenedBlocks opened = OpenBlocksInPlace(
        SubtreesFile(), "subtree_delete_leaf", kBlocks, /*preload=*/false);
    std::vector<uint64_t> lines;
    std::vector<uint64_t> leaves;
    for (int i = 0; i < kLines; ++i) {
      lines.push_back(GetNodeChild(opened.blocks[0], i));
      leaves.push_back(GetNodeChild(lines.back(), 0));
      Check(lines.back() != 0 && leaves.back() != 0, "GetNodeChild");
      char* text = GetNodeContent(leaves.back());
      Check(text != nullptr && std::string(text) == "w0", "GetNodeContent");
      FreeString(text);
    }
    state.ResumeTiming();
    for (uint64_t leaf : leaves) {
      Check(DeleteContentNode(leaf) == 1, "DeleteContentNode");
    }
    state.PauseTiming();
    for (uint64_t line : lines) {
      Check(GetNodeChildCount(line) == kWords - 1, "children left");
      FreeHandle(line);
    }
    opened.Close();  // DeleteContentNode freed the leaves
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLeaves);
}

void BM_SubtreeDeleteLeaf_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db =
        OpenRawCopyInPlace("subtree_delete_leaf_sqlite", SubtreesFile());
    sqlite3_stmt* find =
        Prepare(db,
                "SELECT w.id FROM mrvx_content_nodes l "
                "JOIN mrvx_content_nodes w ON w.parent_id = l.id "
                "JOIN mrvx_content_node_parts p ON p.content_node_id = w.id "
                "WHERE l.parent_id = ? AND p.content = 'w0' ORDER BY l.idx");
    sqlite3_bind_int64(find, 1, BlockIds(db, kBlocks)[0]);
    std::vector<int64_t> leaves;
    while (sqlite3_step(find) == SQLITE_ROW) {
      leaves.push_back(sqlite3_column_int64(find, 0));
    }
    sqlite3_finalize(find);
    Check(leaves.size() == kLeaves, "leaves");
    state.ResumeTiming();
    DeleteThroughSqlite(db, leaves);
    state.PauseTiming();
    sqlite3_stmt* left =
        Prepare(db,
                "SELECT (SELECT count(*) FROM mrvx_content_nodes) || ',' || "
                "(SELECT count(*) FROM mrvx_content_node_parts "
                "WHERE content = 'w0')");
    CheckSqlite(sqlite3_step(left), db, "rows left");
    const int nodes = 1 + kBlocks * (1 + kDescendants) - kLeaves;
    CheckSame(
        reinterpret_cast<const char*>(sqlite3_column_text(left, 0)),
        std::to_string(nodes) + "," + std::to_string((kBlocks - 1) * kLines),
        "rows left");
    sqlite3_finalize(left);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLeaves);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  BENCHMARK(BM_SubtreeDelete_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_SubtreeDelete_Sqlite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_SubtreeDeleteLeaf_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_SubtreeDeleteLeaf_Sqlite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  const int run = RunAndCompare(
      argc, argv, 5,
      {{"subtree_delete", "BM_SubtreeDelete_Capi", "BM_SubtreeDelete_Sqlite"},
       {"subtree_delete_leaf", "BM_SubtreeDeleteLeaf_Capi",
        "BM_SubtreeDeleteLeaf_Sqlite"}});
  RemoveWorkDir();
  return run;
}

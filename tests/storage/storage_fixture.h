// A document database file in a fresh temporary folder, with the current
// schema, and the repository manager over it. Tests read back through a
// second connection on the same file where what was committed matters.
#ifndef MORVIX_TESTS_STORAGE_STORAGE_FIXTURE_H_
#define MORVIX_TESTS_STORAGE_STORAGE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/schema.h"
#include "model/metadata_repository.h"
#include "model/node_repositories.h"
#include "model/repository_manager.h"
#include "storage/content_node_repository.h"
#include "storage/repository_manager.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace morvix::storage {

inline model::ContentPart TextPart(int64_t position, std::string text) {
  return model::ContentPart{position, std::move(text), std::nullopt};
}
inline model::ContentPart ChildRef(int64_t position, int64_t child_index) {
  return model::ContentPart{position, "", child_index};
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Path("doc.mrvx");
    conn_ = OpenConnection();
    ASSERT_NE(conn_, nullptr);
    // One transaction for the whole script keeps set-up to one file sync.
    ASSERT_TRUE(conn_->ExecScript("BEGIN").has_value());
    ASSERT_TRUE(db::ApplySchemaScript(*conn_).has_value());
    ASSERT_TRUE(conn_->ExecScript("COMMIT").has_value());
    manager_ = NewRepositoryManager(conn_);
    nodes_ = NodesOver(conn_);
  }

  void TearDown() override {
    for (auto& conn : extra_) (void)conn->Close();
    if (conn_ != nullptr) (void)conn_->Close();
  }

  std::shared_ptr<db::Connection> OpenConnection() {
    Result<std::shared_ptr<db::Connection>> conn = db::Connection::Open(path_);
    EXPECT_TRUE(conn.has_value()) << conn.error().Text();
    return conn.has_value() ? *conn : nullptr;
  }

  // A manager over a second connection to the same file: it sees only what
  // was committed, and has no labelling cache loaded.
  model::RepositoryManagerPtr FreshManager() {
    auto conn = OpenConnection();
    extra_.push_back(conn);
    managers_.push_back(NewRepositoryManager(conn));
    return managers_.back();
  }
  // The node repository over a second connection (see FreshManager).
  std::shared_ptr<ContentNodeRepository> FreshNodes() {
    auto conn = OpenConnection();
    extra_.push_back(conn);
    return NodesOver(conn);
  }

  // A node repository of its own over `conn`.
  static std::shared_ptr<ContentNodeRepository> NodesOver(
      std::shared_ptr<db::Connection> conn);

  void Exec(const std::string& sql) {
    Status st = conn_->ExecScript(sql);
    ASSERT_TRUE(st.has_value()) << st.error().Text() << "\n" << sql;
  }

  int64_t Count(const std::string& sql) {
    Result<int64_t> n = conn_->QueryOneSql<int64_t>(sql);
    EXPECT_TRUE(n.has_value()) << n.error().Text();
    return n.value_or(-1);
  }

  // Stores a node through the repository and returns its id.
  int64_t AddNode(const std::string& type, const std::string& content,
                  std::optional<int64_t> parent = std::nullopt,
                  std::optional<int64_t> index = std::nullopt) {
    model::NodeRecord node{.Type = type, .Content = content};
    node.Row.ParentID = parent;
    node.Row.Idx = index;
    EXPECT_THAT(nodes_->Create(node), testkit::IsOk());
    return node.Row.ID;
  }

  static std::vector<int64_t> Ids(const model::NodeRecords& nodes) {
    std::vector<int64_t> ids;
    for (const auto& node : nodes) ids.push_back(node.Row.ID);
    return ids;
  }

  testkit::TempDir dir_;
  std::string path_;
  std::shared_ptr<db::Connection> conn_;
  std::vector<std::shared_ptr<db::Connection>> extra_;
  std::vector<model::RepositoryManagerPtr> managers_;
  model::RepositoryManagerPtr manager_;
  // The node repository under test, as its own class (all four node
  // interfaces and the cache state).
  std::shared_ptr<ContentNodeRepository> nodes_;
};

}  // namespace morvix::storage

#endif  // MORVIX_TESTS_STORAGE_STORAGE_FIXTURE_H_

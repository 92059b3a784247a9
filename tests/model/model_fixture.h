// Documents of the model on real storage: an in-memory document database
// with the full schema, the storage layer's repositories over it, and nodes
// stored through them. Failures are injected with SQLite triggers.
#ifndef MORVIX_TESTS_MODEL_MODEL_FIXTURE_H_
#define MORVIX_TESTS_MODEL_MODEL_FIXTURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/database.h"
#include "db/database_copy.h"
#include "model/content_node.h"
#include "model/document.h"
#include "model/errors.h"
#include "model/metadata.h"
#include "model/metadata_repository.h"
#include "model/node_repositories.h"
#include "storage/repository_manager.h"
#include "testing/db_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::model {

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::shared_ptr<db::Database> database = testkit::NewTestDatabase();
    ASSERT_NE(database, nullptr);
    database_ = database;
    conn_ = database->conn();
    doc_ = NewDocument();
    ASSERT_NE(doc_, nullptr);
  }

  // A document over the test database (with no root yet). Closing the
  // fixture's own document (the first) closes the database; the others
  // leave it open when they close or go.
  DocumentPtr NewDocument(const DocumentMetadata& metadata = {},
                          bool delete_on_close = false) {
    std::shared_ptr<db::Database> database = database_;
    const bool first = documents_made_++ == 0;
    auto doc = Document::New(
        DocumentParts{.repos = storage::NewRepositoryManager(conn_),
                      .db = conn_,
                      .closer = [database, first]() -> Status {
                        return first ? database->Close() : Status();
                      },
                      .mrvx_path = ":memory:",
                      .delete_on_close = delete_on_close},
        metadata);
    EXPECT_THAT(doc, testkit::IsOk());
    return doc.value_or(nullptr);
  }

  // Gives the document a stored root of type "root" and returns it.
  ContentNodePtr MakeRoot() {
    auto root =
        doc_->CreateNodeWithOptions("root", "", false, nullptr, std::nullopt);
    EXPECT_THAT(root, testkit::IsOk());
    EXPECT_THAT(doc_->SetContentNode(*root), testkit::IsOk());
    return *root;
  }

  // Stores a node row directly and returns its id.
  int64_t Insert(const std::string& type, std::optional<int64_t> parent,
                 std::optional<int64_t> index, const std::string& content = "",
                 bool is_virtual = false) {
    NodeRecord record{.Type = type, .Content = content};
    record.Row.ParentID = parent;
    record.Row.Idx = index;
    record.Row.Virtual = is_virtual ? 1 : 0;
    EXPECT_THAT(doc_->GetRepos()->NodeWrites().Create(record),
                testkit::IsOk());
    return record.Row.ID;
  }

  // The stored node as an object of the document (not attached).
  ContentNodePtr Node(int64_t id) {
    auto node = doc_->GetNodeByID(static_cast<uint64_t>(id));
    EXPECT_THAT(node, testkit::IsOk());
    return node.value_or(nullptr);
  }

  static std::vector<int64_t> Ids(const ContentNodeList& nodes) {
    std::vector<int64_t> ids;
    for (const auto& n : nodes) ids.push_back(static_cast<int64_t>(n->GetID()));
    return ids;
  }

  std::optional<int64_t> StoredIndex(int64_t id) {
    auto idx = conn_->QueryOneSql<std::optional<int64_t>>(
        "SELECT idx FROM mrvx_content_nodes WHERE id = ?", id);
    EXPECT_THAT(idx, testkit::IsOk());
    return idx.value_or(std::nullopt);
  }

  int64_t Count(const std::string& sql) {
    auto n = conn_->QueryOneSql<int64_t>(sql);
    EXPECT_THAT(n, testkit::IsOk());
    return n.value_or(-1);
  }

  void Exec(const std::string& sql) {
    EXPECT_THAT(conn_->ExecScript(sql), testkit::IsOk()) << sql;
  }

  // Writes the document (its metadata included) to a new file at `path`,
  // as a save does.
  static Status SaveCopy(Document& doc, const std::string& path) {
    return doc.WithExclusiveAccess([&](const auto& access) -> Status {
      MORVIX_TRY(access.SaveMetadata());
      std::ofstream(path).close();
      return db::WriteDatabaseCopy(access.connection(), path);
    });
  }

  int documents_made_ = 0;
  std::shared_ptr<db::Database> database_;
  std::shared_ptr<db::Connection> conn_;
  DocumentPtr doc_;
};

}  // namespace morvix::model

#endif  // MORVIX_TESTS_MODEL_MODEL_FIXTURE_H_

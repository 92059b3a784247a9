// Replacing a document's stored extraction results in one transaction:
// data exceptions, attributes and objects are deleted, then the new tree is
// written, objects one by one (their children need their ids), attributes
// and exceptions in multi-row statements. Every record is written as the
// row its repository makes of it, so that it reads back the same whichever
// path stored it.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "logging/logger.h"
#include "model/data_object_repositories.h"
#include "model/exception_repositories.h"
#include "model/repository_manager.h"
#include "service/extraction/engine.h"
#include "storage/data_object_repository.h"
#include "storage/exception_repository.h"

namespace morvix::service::extraction {
namespace {

constexpr size_t kAttributeBatch = 50;
constexpr size_t kExceptionBatch = 100;

constexpr std::string_view kAttributeInsert =
    "INSERT INTO mrvx_data_attributes (uuid, change_sequence, created_on, "
    "updated_on, data_object_id, value, truncated, tag, tag_uuid, owner_uri, "
    "path, date_value, decimal_value, boolean_value, string_value, "
    "type_at_creation, confidence, data_features) VALUES ";
constexpr std::string_view kAttributeRow =
    "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr std::string_view kExceptionInsert =
    "INSERT INTO mrvx_data_exceptions (uuid, data_object_id, "
    "data_attribute_id, exception_type, exception_type_id, message, path, "
    "severity, open, tag, group_uuid, exception_details, closing_comment, "
    "created_on, updated_on) VALUES ";
constexpr std::string_view kExceptionRow = "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr db::Statement kObjectInsert{
    "INSERT INTO mrvx_data_objects (uuid, change_sequence, created_on, "
    "updated_on, store_id, store_ref, document_family_id, "
    "document_family_ref, taxonomy_ref, path, parent_id, source_ordering) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?) RETURNING id"};

std::string InsertSql(std::string_view head, std::string_view row, size_t n) {
  std::string sql(head);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) sql += ',';
    sql += row;
  }
  return sql;
}

// The statement of a full batch is prepared once per connection.
const db::Statement& FullBatch(std::string_view head, std::string_view row,
                               size_t n) {
  if (head == kAttributeInsert) {
    static const std::string sql = InsertSql(head, row, n);
    static const db::Statement statement{sql};
    return statement;
  }
  static const std::string sql = InsertSql(head, row, n);
  static const db::Statement statement{sql};
  return statement;
}

// Writes one data object and gives it its id.
Status InsertObject(db::Connection& conn, model::DataObject& o) {
  const int64_t id = MORVIX_TRY(conn.QueryOne<int64_t>(
      kObjectInsert, db::WithoutKey(storage::DataObjectFromDomain(o))));
  o.ID = static_cast<uint64_t>(id);
  return {};
}

// The columns of the statements are those of the tables' rows, without the
// id, in the rows' order.
Status BindAttribute(db::Binder& b, const model::DataAttribute& a) {
  return b(db::WithoutKey(storage::DataAttributeFromDomain(a)));
}

Status BindException(db::Binder& b, const model::DataException& e) {
  return b(db::WithoutKey(storage::DataExceptionFromDomain(e)));
}

constexpr db::Statement kLastInsertId{"SELECT last_insert_rowid()"};

// Writes `rows` in statements of `full` rows (the last one shorter), each
// prepared once, and gives them their ids: the rows of one statement get
// consecutive ids ending with the last one inserted.
template <typename Row, typename BindFn, typename SetId>
Status InsertBatches(db::Connection& conn, std::string_view head,
                     std::string_view row_sql, size_t full,
                     const std::vector<Row*>& rows, BindFn bind, SetId set_id) {
  for (size_t start = 0; start < rows.size(); start += full) {
    const size_t n = std::min(full, rows.size() - start);
    db::PreparedStatement ps =
        n == full ? MORVIX_TRY(conn.Prepare(FullBatch(head, row_sql, full)))
                  : MORVIX_TRY(conn.PrepareSql(InsertSql(head, row_sql, n)));
    db::Binder binder = ps.Params();
    for (size_t j = start; j < start + n; ++j) {
      MORVIX_TRY(bind(binder, *rows[j]));
    }
    MORVIX_TRY(ps.Step());
    const int64_t last = MORVIX_TRY(conn.QueryOne<int64_t>(kLastInsertId));
    const int64_t first = last - static_cast<int64_t>(n) + 1;
    for (size_t j = 0; j < n; ++j) {
      set_id(*rows[start + j],
             static_cast<uint64_t>(first + static_cast<int64_t>(j)));
    }
  }
  return {};
}

Status InsertAttributes(db::Connection& conn,
                        const std::vector<model::DataAttribute*>& attributes) {
  Status s = InsertBatches(
      conn, kAttributeInsert, kAttributeRow, kAttributeBatch, attributes,
      BindAttribute, [](model::DataAttribute& a, uint64_t id) { a.ID = id; });
  if (!s) return Fail(Wrap("batch insert attributes failed", s.error()));
  return {};
}

Status InsertExceptions(db::Connection& conn,
                        const std::vector<model::DataException*>& exceptions) {
  Status s = InsertBatches(
      conn, kExceptionInsert, kExceptionRow, kExceptionBatch, exceptions,
      BindException, [](model::DataException& e, uint64_t id) { e.ID = id; });
  if (!s) return Fail(Wrap("batch insert exceptions failed", s.error()));
  return {};
}

Status DeleteExisting(model::RepositoryManager& repos) {
  logging::Debug(
      "Deleting existing data objects before saving new extraction results");
  MORVIX_TRY_WRAP(repos.DataExceptions().DeleteAll(),
                  "failed to delete data exceptions");
  MORVIX_TRY_WRAP(repos.DataAttributes().DeleteAll(),
                  "failed to delete data attributes");
  MORVIX_TRY_WRAP(repos.DataObjects().DeleteAll(),
                  "failed to delete data objects");
  logging::Debug("Deleted existing data objects successfully");
  return {};
}

// Depth first, each object before its children; an object met again (it
// cannot be, once attached under one parent) is not written twice. The
// objects go first, one by one (each child needs its parent's id), then the
// attributes of all of them and then the exceptions, each in the order of
// their objects, so they get the ids they would get object by object.
Status SaveObjects(db::Connection& conn,
                   const std::vector<DataObjectPtr>& roots) {
  std::vector<DataObjectPtr> stack(roots.rbegin(), roots.rend());
  std::unordered_set<const model::DataObject*> saved;
  std::vector<model::DataObject*> order;
  while (!stack.empty()) {
    DataObjectPtr object = std::move(stack.back());
    stack.pop_back();
    if (object == nullptr || !saved.insert(object.get()).second) continue;
    Status created = InsertObject(conn, *object);
    if (!created) {
      return Fail(
          Wrap("failed to save data object " + object->Uuid.value_or(""),
               created.error()));
    }
    order.push_back(object.get());
    for (const auto& child : object->Children) {
      if (child != nullptr) child->ParentID = object->ID;
    }
    for (auto it = object->Children.rbegin(); it != object->Children.rend();
         ++it) {
      stack.push_back(*it);
    }
  }

  std::vector<model::DataAttribute*> attributes;
  std::unordered_set<const model::DataAttribute*> listed;
  for (model::DataObject* object : order) {
    for (const auto& a : object->Attributes) {
      if (a == nullptr || a->ID != 0 || !listed.insert(a.get()).second) {
        continue;
      }
      a->DataObjectID = object->ID;
      attributes.push_back(a.get());
    }
  }
  MORVIX_TRY_WRAP(InsertAttributes(conn, attributes),
                  "failed to batch save attributes");

  std::vector<model::DataException*> exceptions;
  for (model::DataObject* object : order) {
    for (auto& e : object->DataExceptions) {
      e.DataObjectID = object->ID;
      exceptions.push_back(&e);
    }
    for (const auto& a : object->Attributes) {
      if (a == nullptr || a->ID == 0) continue;
      for (auto& e : a->DataExceptions) {
        e.DataAttributeID = a->ID;
        e.DataObjectID = object->ID;
        exceptions.push_back(&e);
      }
    }
  }
  MORVIX_TRY_WRAP(InsertExceptions(conn, exceptions),
                  "failed to batch save exceptions");
  return {};
}

void Rollback(db::Connection& conn) {
  if (Status s = conn.ExecScript("ROLLBACK"); !s) {
    logging::Warn("Failed to rollback transaction", "error", s.error());
  }
}

}  // namespace

Status ExtractionEngine::SaveResults(const std::vector<DataObjectPtr>& roots) {
  model::RepositoryManagerPtr repos = document_->GetRepos();
  std::shared_ptr<db::Connection> conn = document_->GetConnection();
  if (repos == nullptr || conn == nullptr) {
    return Fail(Error("no repository manager available"));
  }
  // Every statement from BEGIN to COMMIT runs on this connection, and no
  // other thread's statement comes between them.
  auto hold = conn->Lock();
  MORVIX_TRY_WRAP(conn->ExecScript("BEGIN IMMEDIATE"),
                  "failed to begin transaction");
  Status s = DeleteExisting(*repos);
  if (!s) {
    s = Fail(Wrap("failed to delete existing data objects", s.error()));
  } else if (Status saved = SaveObjects(*conn, roots); !saved) {
    s = Fail(Wrap("failed to save data objects", saved.error()));
  }
  if (!s) {
    Rollback(*conn);
    return s;
  }
  if (Status committed = conn->ExecScript("COMMIT"); !committed) {
    Rollback(*conn);
    return Fail(Wrap("failed to commit transaction", committed.error()));
  }
  return {};
}

}  // namespace morvix::service::extraction

#include "service/document_service.h"

#include <sys/stat.h>

#include <memory>
#include <unordered_set>
#include <utility>

#include "common/file_ops.h"
#include "common/json_fields.h"
#include "common/temp_file.h"
#include "common/utf8.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/database_copy.h"
#include "db/database_file.h"
#include "legacy/old_schema.h"
#include "model/document_json_input.h"
#include "model/errors.h"
#include "model/metadata.h"
#include "model/node_repositories.h"
#include "service/document_files.h"
#include "service/document_options.h"
#include "service/selection/selector_selection.h"
#include "storage/repository_manager.h"

namespace morvix::service {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

// What a document's JSON form may hold when it is imported: the value bound
// keeps the values built from the text (about a hundred bytes a value at
// worst; the content tree is read more compactly) under 2 GiB and admits
// documents of over a million nodes.
constexpr JsonLimits kDocumentJsonLimits{.max_bytes = size_t{1} << 30,
                                         .max_values = size_t{1} << 24};

Error OperationError(std::string_view context, const Error& cause) {
  return model::ErrRepositoryOperationFailed.DeriveNewIdentity(
      Wrap(context, cause));
}

// Closes an opened database when it goes out of scope, unless the document
// that took it over was made.
class DatabaseCloser {
 public:
  explicit DatabaseCloser(const OpenedDatabase& db) : db_(db) {}
  ~DatabaseCloser() {
    if (armed_) (void)db_.closer();
  }
  DatabaseCloser(const DatabaseCloser&) = delete;
  DatabaseCloser& operator=(const DatabaseCloser&) = delete;
  void Release() { armed_ = false; }

 private:
  const OpenedDatabase& db_;
  bool armed_ = true;
};

// Closes a document when it goes out of scope, unless released.
class DocumentCloser {
 public:
  explicit DocumentCloser(model::DocumentPtr doc) : doc_(std::move(doc)) {}
  ~DocumentCloser() {
    if (doc_ != nullptr) (void)doc_->Close();
  }
  DocumentCloser(const DocumentCloser&) = delete;
  DocumentCloser& operator=(const DocumentCloser&) = delete;
  model::DocumentPtr Release() { return std::move(doc_); }

 private:
  model::DocumentPtr doc_;
};

// A private copy "mrvx_*.mrvx" of the database at `path` in the temporary
// directory, as SQLite sees the file.
Result<std::string> CreateWorkingCopy(const std::string& path) {
  TempFileRemover remover(MORVIX_TRY_WRAP(CreateTempFile("mrvx_", ".mrvx"),
                                          "failed to create temp file"));
  MORVIX_TRY(db::CopyDatabaseFile(path, remover.path()));
  return remover.Release();
}

// The record a new document starts from: the given metadata (reserved keys
// at the top level, others in the user map), then the source.
model::DocumentMetadata InitialMetadata(const DocumentOptions& options) {
  model::DocumentMetadata metadata;
  metadata.Data.emplace();
  if (options.Metadata.has_value()) {
    const model::DocumentMetadata& given = *options.Metadata;
    metadata.ID = given.ID;
    if (given.Data.has_value()) {
      model::JsonMap user;
      for (const auto& [key, value] : *given.Data) {
        if (model::IsReservedMetadataKey(key)) {
          metadata.Data->insert_or_assign(key, value);
        } else {
          user.insert_or_assign(key, value.ToJson());
        }
      }
      if (!user.empty()) {
        metadata.Data->insert_or_assign(
            std::string(model::kUserMetadataKey),
            model::MetadataValue(model::JsonValue(std::move(user))));
      }
    }
  }
  if (options.Source != nullptr) {
    metadata.Set("source", model::MetadataValue(options.Source));
  }
  return metadata;
}

// The document over an opened database; closes the database on failure.
Result<model::DocumentPtr> NewDocument(const OpenedDatabase& opened,
                                       std::string mrvx_path,
                                       bool delete_on_close,
                                       const DocumentOptions& options) {
  return model::Document::New(
      model::DocumentParts{.repos = storage::NewRepositoryManager(opened.conn),
                           .db = opened.conn,
                           .closer = opened.closer,
                           .mrvx_path = std::move(mrvx_path),
                           .delete_on_close = delete_on_close},
      InitialMetadata(options));
}

}  // namespace

DocumentService::DocumentService(DocumentServiceSettings settings)
    : settings_(settings) {
  InstallSelectorSelection();
}

Result<OpenedDatabase> DocumentService::OpenDatabase(
    const std::string& name, std::optional<Deadline> deadline,
    bool working_copy, bool hold_conversion) const {
  std::vector<db::Option> options = {
      db::WithWorkingCopy(working_copy),
      db::WithHeldConversion(hold_conversion),
      db::WithVerbose(settings_.verbose),
      db::WithAutoMigrate(settings_.auto_migrate),
      db::WithMigrateOldSchema(settings_.migrate_old_schema),
      db::WithDeleteLegacyTables(settings_.delete_legacy_tables),
      db::WithLegacyLayout(legacy::LegacyLayoutHooks()),
  };
  if (deadline.has_value()) options.push_back(db::WithDeadline(*deadline));
  std::shared_ptr<db::Database> database = MORVIX_TRY_WRAP(
      db::NewDatabase(name, std::move(options)), "failed to create database");
  return OpenedDatabase{
      .conn = database->conn(),
      .closer = [database] { return database->Close(); },
      .finish =
          [database]() -> Status {
            MORVIX_TRY_WRAP(database->FinishOpening(),
                            "failed to create database");
            return {};
          },
      .converted = database->converted()};
}

Result<OpenedDatabase> DocumentService::LoadIntoMemory(
    const std::string& path, Deadline deadline, bool working_copy) const {
  // The file is opened once on its own, so that it is checked, brought to
  // the current schema and, in the older layout, converted before it is
  // copied. The conversion of the host's own file is committed only once
  // the document has been read from memory (the result's finish); until
  // then only the source's own connection sees it, so the copy is taken
  // through that connection.
  const bool hold = !working_copy;
  OpenedDatabase source = MORVIX_TRY_WRAP(
      OpenDatabase(db::HostPathForSqlite(path), deadline, working_copy, hold),
      "failed to open source database");
  DatabaseCloser close_source(source);
  if (hold && source.converted) {
    OpenedDatabase mem =
        MORVIX_TRY_WRAP(OpenDatabase(std::string(kMemoryDatabase), deadline),
                        "failed to create memory database");
    DatabaseCloser close_mem(mem);
    MORVIX_TRY(db::CopyDatabaseIntoMemory(*mem.conn, *source.conn));
    close_mem.Release();
    close_source.Release();
    return OpenedDatabase{
        .conn = mem.conn,
        .closer =
            [mem, source] {
              (void)source.closer();
              return mem.closer();
            },
        .finish =
            [mem, source]() -> Status {
              source.conn->SetDeadline(std::nullopt);
              Status committed = source.finish();
              (void)source.closer();
              MORVIX_TRY(std::move(committed));
              return mem.finish();
            },
        .converted = true};
  }
  MORVIX_TRY_WRAP(source.finish(), "failed to open source database");
  close_source.Release();
  (void)source.closer();
  OpenedDatabase mem =
      MORVIX_TRY_WRAP(OpenDatabase(std::string(kMemoryDatabase), deadline),
                      "failed to create memory database");
  DatabaseCloser close_mem(mem);
  MORVIX_TRY(db::CopyFileIntoMemory(*mem.conn, path));
  close_mem.Release();
  return mem;
}

Result<model::DocumentPtr> DocumentService::OpenDocumentUnwrapped(
    const std::string& path, const DocumentOptions& options,
    bool own_file) const {
  if (path.empty()) return Fail(model::NewValidationError("path is empty"));
  auto st = fileops::Stat(path);
  if (!st) return Fail(model::ErrDocumentNotFound.DeriveNewIdentity(st.error()));
  if (S_ISDIR(st->st_mode)) {
    return Fail(model::ErrDocumentNotFound.DeriveNewIdentity(
        Errorf("path is a directory: {}", path)));
  }
  MORVIX_TRY(db::CheckDatabaseFile(path));
  const Deadline deadline =
      std::chrono::steady_clock::now() + settings_.open_time_limit;
  const bool detached = options.Detached.value_or(true);
  const bool in_memory = options.InMemory.value_or(false);
  // A host path is always a path: ":memory:" names a file here.
  std::string working = db::HostPathForSqlite(path);
  bool marked = options.DeleteOnClose.value_or(false);
  // Files of our own are removed when the opening fails; the host's own file
  // is never removed by a failed opening, delete-on-close or not.
  std::optional<TempFileRemover> remove_copy;
  if (detached) {
    auto copy = CreateWorkingCopy(path);
    if (!copy) {
      return Fail(ConnectionError(
          Wrap("failed to create detached copy", copy.error())));
    }
    remove_copy.emplace(std::move(*copy));
    working = remove_copy->path();
    marked = true;
  } else if (marked && own_file) {
    remove_copy.emplace(std::string(working));
  }
  // The host's own file, marked, is deleted only once the document reads:
  // at once when it was loaded into memory, else at close.
  const bool mark_host_file = !detached && !own_file && marked;

  // A copy of the library's own that is deleted at close.
  const bool working_copy = detached || (own_file && marked);
  std::string name = working;
  Result<OpenedDatabase> opened = Fail(Error("not opened"));
  if (in_memory) {
    opened = LoadIntoMemory(working, deadline, working_copy);
    if (!opened) {
      return Fail(ConnectionError(
          Wrap("failed to load database to memory", opened.error())));
    }
    // The working copy is not needed once the memory holds everything.
    remove_copy.reset();
    name = std::string(kMemoryDatabase);
  } else {
    opened = OpenDatabase(working, deadline, working_copy,
                          /*hold_conversion=*/true);
    if (!opened) return Fail(ConnectionError(opened.error()));
  }
  // On failure the database is closed before the document goes (declared
  // first, it goes last), so that the document's closing steps (statistics
  // refreshed in a file kept) never write to a file that did not open.
  model::DocumentPtr doc;
  DatabaseCloser close_db(*opened);
  const std::string reported = options.MrvxPath.empty() ? name : options.MrvxPath;
  const bool delete_on_close = marked && !mark_host_file && !in_memory;
  doc = MORVIX_TRY(NewDocument(*opened, reported, delete_on_close, options));
  MORVIX_TRY(doc->LoadMetadata());
  MORVIX_TRY(doc->LoadRootNode());
  opened->conn->SetDeadline(std::nullopt);
  // A conversion of the older layout is committed only now that the
  // document reads: until here, a failure leaves the file as it was.
  if (Status finished = opened->finish(); !finished) {
    return Fail(ConnectionError(finished.error()));
  }
  // The document owns the database and the working copy now.
  close_db.Release();
  if (remove_copy.has_value()) (void)remove_copy->Release();
  if (mark_host_file) {
    if (in_memory) {
      fileops::RemoveQuietly(working);
    } else {
      doc->SetDeleteOnClose(true);
    }
  }
  return doc;
}

Result<model::DocumentPtr> DocumentService::CreateDocumentUnwrapped(
    const DocumentOptions& options) const {
  std::string name;
  std::optional<TempFileRemover> remove_temp;
  if (options.InMemory.value_or(true)) {
    name = std::string(kMemoryDatabase);
  } else if (!options.MrvxPath.empty()) {
    // A host path is always a path: ":memory:" names a file here.
    name = db::HostPathForSqlite(options.MrvxPath);
    if (fileops::Stat(name)) MORVIX_TRY(db::CheckDatabaseFile(name));
  } else {
    auto created = CreateTempFile("", ".mrvx");
    if (!created) {
      return Fail(ConnectionError(
          Wrap("failed to create temp file", created.error())));
    }
    remove_temp.emplace(std::move(*created));
    name = remove_temp->path();
  }
  auto opened = OpenDatabase(
      name, std::chrono::steady_clock::now() + settings_.open_time_limit,
      remove_temp.has_value());
  if (!opened) return Fail(ConnectionError(opened.error()));
  opened->conn->SetDeadline(std::nullopt);
  DatabaseCloser close_db(*opened);
  const bool delete_on_close =
      remove_temp.has_value() || options.DeleteOnClose.value_or(false);
  model::DocumentPtr doc =
      MORVIX_TRY(NewDocument(*opened, name, delete_on_close, options));
  close_db.Release();
  DocumentCloser close_doc(doc);
  MORVIX_TRY(doc->SaveMetadata());
  auto root =
      doc->CreateNodeWithOptions("root", "", false, nullptr, std::nullopt);
  if (!root) return Fail(OperationError("failed to create root node", root.error()));
  Status set = doc->SetContentNode(*root);
  if (!set) return Fail(OperationError("failed to set root node", set.error()));
  if (remove_temp.has_value()) (void)remove_temp->Release();
  return close_doc.Release();
}

Result<model::DocumentPtr> DocumentService::CreateDocument(
    const DocumentOptions& options) const {
  return WrapError(CreateDocumentUnwrapped(options),
                   "failed to create document");
}

Result<model::DocumentPtr> DocumentService::OpenDocument(
    const std::string& path, const DocumentOptions& options) const {
  return WrapError(OpenDocumentUnwrapped(path, options),
                   "failed to open document");
}

Result<model::DocumentPtr> DocumentService::OpenDocumentFromBytes(
    std::span<const uint8_t> bytes, const DocumentOptions& options) const {
  auto open = [&]() -> Result<model::DocumentPtr> {
    auto created = CreateTempFile("mrvx_bytes_", ".mrvx");
    if (!created) {
      return Fail(ConnectionError(
          Wrap("failed to create temp file", created.error())));
    }
    TempFileRemover remover(std::move(*created));
    if (Status written = fileops::WriteAll(remover.path(), bytes); !written) {
      return Fail(ConnectionError(
          Wrap("failed to write bytes to temp file", written.error())));
    }
    DocumentOptions in_place = options;
    if (!in_place.Detached.has_value()) in_place.Detached = false;
    if (!in_place.DeleteOnClose.has_value()) in_place.DeleteOnClose = true;
    model::DocumentPtr doc =
        MORVIX_TRY(OpenDocumentUnwrapped(remover.path(), in_place,
                                         /*own_file=*/true));
    // The document now owns the file (or has already deleted it).
    (void)remover.Release();
    return doc;
  };
  return WrapError(open(), "failed to open document from bytes");
}

Result<model::DocumentPtr> DocumentService::CreateDocumentFromText(
    std::string_view text, std::optional<std::string_view> separator,
    const DocumentOptions& options) const {
  auto create = [&]() -> Result<model::DocumentPtr> {
    auto made = CreateDocumentUnwrapped(options);
    if (!made) return Fail(ConnectionError(made.error()));
    DocumentCloser close_doc(*made);
    model::Document& doc = **made;
    model::ContentNodePtr root = doc.GetContentNode();
    if (root == nullptr) {
      return Fail(model::NewValidationError("document has no root content node"));
    }
    if (separator.has_value() && !separator->empty()) {
      // The type is registered even when every piece is blank.
      if (auto type = doc.GetRepos()->ContentNodeTypes().GetOrCreate("text");
          !type) {
        return Fail(
            OperationError("failed to create text node type", type.error()));
      }
      const int64_t root_id = root->GetRecord().Row.ID;
      int64_t i = 0;
      size_t start = 0;
      for (;;) {
        size_t end = text.find(*separator, start);
        std::string_view piece = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos
                                                 : end - start);
        std::string_view trimmed = TrimSpace(piece);
        if (!trimmed.empty()) {
          // The document is not shared yet: nothing else can reach it.
          model::NodeRecord child{.Type = "text",
                                  .Content = std::string(trimmed)};
          child.Row.ParentID = root_id;
          child.Row.Idx = i;
          child.Row.Virtual = 0;
          Status created = doc.GetRepos()->NodeWrites().Create(child);
          if (!created) {
            return Fail(OperationError(
                fmt::format("failed to save child node {}", i),
                created.error()));
          }
        }
        ++i;
        if (end == std::string_view::npos) break;
        start = end + separator->size();
      }
    } else {
      Status updated = root->SetContent(std::string(text));
      if (!updated) {
        return Fail(OperationError("failed to update root node content",
                                   updated.error()));
      }
    }
    MORVIX_TRY(doc.SaveMetadata());
    return close_doc.Release();
  };
  return WrapError(create(), "failed to create document from text");
}

Result<model::DocumentPtr> DocumentService::ImportFromJson(
    std::string_view text) const {
  auto import = [&]() -> Result<model::DocumentPtr> {
    model::DocumentJsonInput input =
        MORVIX_TRY_WRAP(model::ReadDocumentJson(text, kDocumentJsonLimits),
                        "failed to parse JSON");
    if (!input.object.is_null() && !input.object.is_object()) {
      return Fail(Wrap("failed to parse JSON",
                       CannotUnmarshal(input.object, "a document")));
    }
    model::DocumentPtr doc =
        MORVIX_TRY_WRAP(CreateDocumentUnwrapped(DocumentOptions{}),
                        "failed to create document");
    DocumentCloser close_doc(doc);
    MORVIX_TRY(doc->PopulateFrom(input));
    return close_doc.Release();
  };
  return WrapError(import(), "failed to import document from JSON");
}

}  // namespace morvix::service

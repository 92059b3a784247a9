// Creating and opening documents: new in-memory or file-backed documents,
// document files (on a temporary copy, in place, or loaded into memory), byte
// buffers and plain text.
#include <mutex>
#include <unordered_set>
#include <utility>

#include "common/temp_file.h"
#include "common/utf8.h"
#include "db/database.h"
#include "model/database_copy.h"
#include "model/document.h"
#include "model/errors.h"
#include "model/file_ops.h"
#include "model/sql_text.h"

namespace morvix::model {
namespace {

// Builds a ready Document from a stored file, a byte buffer, a text or nothing at all, on a
// database that the caller's opener supplies. Bytes go to a temp file and then take the route of a
// stored file, which may pass through LoadDatabaseToMemory; text starts from a new document and
// adds its content. Options are first tried on a scratch Document, because they decide what gets
// opened before the real one exists. Until a document is returned, a failing step has to give back
// what earlier steps acquired.
constexpr std::string_view kMemory = ":memory:";

// The name handed to the opener for a database file of the host's.
std::string SqliteName(const std::string& name) {
  // SQLite gives this name its meaning only when it arrives exactly so; turned into a host path it
  // would name a file.
  return name == kMemory ? name : db::HostPathForSqlite(name);
}

// A Closer takes the place of DB->Close(), so only one of them runs; a result with neither is left
// alone.
void CallCloser(const DatabaseResult& result) {
  if (result.Closer) {
    (void)result.Closer();
  } else if (result.DB) {
    (void)result.DB->Close();
  }
}

// Expects the file attached as "source" and a transaction open on `mem`. An error on a table ends
// the copy, and undoing it is left to the caller. Views and triggers are not carried over.
Status CopyTablesIntoMemory(db::Connection& mem) {
  std::vector<std::string> tables;
  // Kept apart so that the caller gets the scan message rather than the general one about listing.
  std::optional<Error> scan_error;
  Status listed = mem.QueryEachSql(
      "SELECT name FROM source.sqlite_master WHERE type='table' AND name NOT "
      "LIKE 'sqlite_%'",
      [&](db::RowReader& r) -> Status {
        std::string name;
        if (auto read = r.Read(name); !read) {
          scan_error = Wrap("failed to scan table name", read.error());
          return Fail(*scan_error);
        }
        // Names are gathered first, so that no query is still reading the schema while the loop
        // below drops and creates tables.
        tables.push_back(std::move(name));
        return {};
      });
  if (scan_error) return Fail(*scan_error);
  if (!listed) return Fail(Wrap("failed to list tables", listed.error()));
  for (const std::string& table : tables) {
    // SQLite stores this text without a database name, so running it creates the table in main.
    auto sql = mem.QueryOneSql<std::string>(
        "SELECT sql FROM source.sqlite_master WHERE type='table' AND name=?",
        table);
    if (!sql) {
      return Fail(Wrap(fmt::format("failed to get schema for table {}", table),
                       sql.error()));
    }
    (void)mem.ExecSql("DROP TABLE IF EXISTS main." + QuoteIdentifier(table));
    // The text comes out of the file, so it runs only once accepted as a table definition. The
    // drop before it clears a table of that name the opener may have made, on which CREATE TABLE
    // would fail.
    Status created = CheckStoredDefinition(*sql, "TABLE");
    if (created) {
      if (auto run = mem.ExecSql(*sql); !run) created = Fail(run.error());
    }
    if (!created) {
      return Fail(
          Wrap(fmt::format("failed to create table {}", table), created.error()));
    }
    // SELECT * fits without a column list because both tables come from the same definition.
    auto copied = mem.ExecSql("INSERT INTO main." + QuoteIdentifier(table) +
                              " SELECT * FROM source." + QuoteIdentifier(table));
    if (!copied) {
      return Fail(Wrap(fmt::format("failed to copy data for table {}", table),
                       copied.error()));
    }
  }
  // Indexes: as many as can be made; a failure is no reason to give up.
  std::vector<std::string> indexes;
  (void)mem.QueryEachSql(
      "SELECT name, sql FROM source.sqlite_master WHERE type='index' AND sql "
      "IS NOT NULL",
      [&](db::RowReader& r) -> Status {
        std::optional<std::string> name, sql;
        // An unreadable row is passed over. Indexes SQLite makes itself for UNIQUE or PRIMARY KEY
        // have NULL sql and arrive with their table, so the query leaves them out.
        if (r(name, sql) && sql.has_value() && !sql->empty()) {
          indexes.push_back(std::move(*sql));
        }
        return {};
      });
  for (const std::string& sql : indexes) {
    if (CheckStoredDefinition(sql, "INDEX")) (void)mem.ExecSql(sql);
  }
  return {};
}

}  // namespace

// The file is opened twice: through the opener, held until return, and attached to the memory
// connection, which copies in SQL. On success the caller takes over the memory database and must
// close it.
Result<DatabaseResult> LoadDatabaseToMemory(const std::string& path,
                                            const DatabaseOpener& opener) {
  auto source = opener(SqliteName(path));
  if (!source) return Fail(Wrap("failed to open source database", source.error()));
  // Declared right after the successful open, so that each return below closes the source, the
  // successful one included.
  struct SourceCloser {
    const DatabaseResult& result;
    ~SourceCloser() { CallCloser(result); }
  } source_closer{*source};

  auto mem = opener(std::string(kMemory));
  if (!mem) return Fail(Wrap("failed to create memory database", mem.error()));
  if (!mem->DB) {
    CallCloser(*mem);
    return Fail(Error("failed to get SQL connection"));
  }
  db::Connection& conn = *mem->DB;
  auto lock = conn.Lock();
  auto attached =
      conn.ExecSql("ATTACH DATABASE ? AS source", db::HostPathForSqlite(path));
  if (!attached) {
    CallCloser(*mem);
    return Fail(Wrap("failed to attach source database", attached.error()));
  }
  Status copied = conn.ExecScript("BEGIN; PRAGMA defer_foreign_keys = ON;");
  if (copied) {
    copied = CopyTablesIntoMemory(conn);
    if (copied) {
      copied = conn.ExecScript("COMMIT");
      if (!copied) copied = Fail(Wrap("failed to commit copy", copied.error()));
    }
    // Also covers a failed COMMIT, after which SQLite keeps the transaction open on a foreign key
    // violation. It must end before the detach below, which SQLite refuses inside a transaction.
    if (!copied) (void)conn.ExecScript("ROLLBACK");
  }
  (void)conn.ExecScript("DETACH DATABASE source");
  if (!copied) {
    // The lock belongs to the connection about to be closed, so it is let go first.
    lock.unlock();
    CallCloser(*mem);
    return Fail(copied.error());
  }
  return std::move(*mem);
}

// Runs the options in order on a throwaway Document seeded with `defaults`, then reads back four
// fields; a later option overrides an earlier one. The callers pass the same options on to the
// real document, so an option runs here as well and must cope with a document built from null
// arguments.
Document::ScratchFlags Document::EvaluateOptions(
    std::span<const Option> options, ScratchFlags defaults) {
  Document scratch(nullptr, nullptr, nullptr);
  scratch.detached_ = defaults.detached;
  scratch.delete_on_close_ = defaults.delete_on_close;
  scratch.inmemory_ = defaults.inmemory;
  scratch.mrvx_path_ = defaults.mrvx_path;
  for (const Option& option : options) {
    if (option) option(scratch);
  }
  return {scratch.detached_, scratch.delete_on_close_, scratch.inmemory_,
          scratch.mrvx_path_};
}

Result<DocumentPtr> Document::FromMRVXWithDatabase(
    const std::string& path, const DatabaseOpener& opener,
    const RepositoryFactory& factory, std::span<const Option> options) {
  auto st = fileops::Stat(path);
  if (!st) return Fail(DeriveDomainError(ErrDocumentNotFound, st.error()));
  if (S_ISDIR(st->st_mode)) {
    return Fail(DeriveDomainError(
        ErrDocumentNotFound, Errorf("path is a directory: {}", path)));
  }
  // Without options the caller's file is left alone: a detached copy is opened instead.
  ScratchFlags flags = EvaluateOptions(options, {.detached = true, .mrvx_path = {}});

  std::string working = path;
  bool marked = false;
  if (flags.detached) {
    auto copy = fileops::CreateTempCopy(path);
    if (!copy) {
      return Fail(DeriveDomainError(
          ErrDatabaseConnection,
          Wrap("failed to create detached copy", copy.error())));
    }
    working = *copy;
    // A copy made here is always marked for deletion. Opened in place, `working` is the caller's
    // own path and is marked only by delete_on_close; a failed open then deletes it too.
    marked = true;
  } else {
    marked = flags.delete_on_close;
  }
  auto remove_marked = [&] {
    if (marked) fileops::RemoveQuietly(working);
  };

  std::string name = working;
  Result<DatabaseResult> opened = Fail(Error("not opened"));
  if (flags.inmemory) {
    opened = LoadDatabaseToMemory(working, opener);
    if (!opened) {
      remove_marked();
      return Fail(DeriveDomainError(
          ErrDatabaseConnection,
          Wrap("failed to load database to memory", opened.error())));
    }
    // Everything is in memory now, so a marked file goes at once. Clearing `marked` afterwards
    // keeps give_up from removing it again; cleared before, the file would stay behind.
    remove_marked();
    name = std::string(kMemory);
    marked = false;
  } else {
    opened = opener(SqliteName(working));
    if (!opened) {
      remove_marked();
      return Fail(DeriveDomainError(ErrDatabaseConnection, opened.error()));
    }
  }

  RepositoryManagerPtr repos = factory ? factory(opened->DB) : nullptr;
  std::vector<Option> all;
  all.reserve(options.size() + 2);
  all.push_back(WithMRVXPath(name));
  all.push_back(WithDeleteOnClose(marked));
  all.insert(all.end(), options.begin(), options.end());
  // Closes the database before removing the file it has open.
  auto give_up = [&](const Error& err) -> Result<DocumentPtr> {
    CallCloser(*opened);
    remove_marked();
    return Fail(err);
  };
  auto doc = NewDocumentWithDatabase(repos, opened->DB, opened->Closer, all);
  if (!doc) return give_up(doc.error());
  if (Status s = (*doc)->LoadMetadata(); !s) return give_up(s.error());
  if (Status s = (*doc)->LoadRootNode(); !s) return give_up(s.error());
  return doc;
}

// Memory is the default, so mrvx_path counts only when the options turn inmemory off; with
// neither, a temp file is made.
Result<DocumentPtr> Document::FromInMemoryWithDatabase(
    const DatabaseOpener& opener, const RepositoryFactory& factory,
    std::span<const Option> options) {
  ScratchFlags flags = EvaluateOptions(options, {.inmemory = true, .mrvx_path = {}});
  std::string name;
  bool temp_made = false;
  if (flags.inmemory) {
    name = std::string(kMemory);
  } else if (!flags.mrvx_path.empty()) {
    name = flags.mrvx_path;
  } else {
    auto created = CreateTempFile("", ".mrvx");
    if (!created) {
      return Fail(DeriveDomainError(
          ErrDatabaseConnection,
          Wrap("failed to create temp file", created.error())));
    }
    name = *created;
    // Only a file made here is removed on failure, never one the caller named.
    temp_made = true;
  }
  auto opened = opener(SqliteName(name));
  if (!opened) {
    if (temp_made) fileops::RemoveQuietly(name);
    return Fail(DeriveDomainError(ErrDatabaseConnection, opened.error()));
  }
  auto give_up = [&](const Error& err) -> Result<DocumentPtr> {
    CallCloser(*opened);
    if (temp_made) fileops::RemoveQuietly(name);
    return Fail(err);
  };
  RepositoryManagerPtr repos = factory ? factory(opened->DB) : nullptr;
  auto made = NewDocumentWithDatabase(repos, opened->DB, opened->Closer, options);
  if (!made) return give_up(made.error());
  DocumentPtr doc = *made;
  {
    std::unique_lock lock(doc->mu_);
    doc->mrvx_path_ = name;
    // Set after the options were applied, so the temp file is marked whatever they said.
    if (temp_made) doc->delete_on_close_ = true;
    if (Status saved = doc->SaveMetadataLocked(); !saved) {
      return give_up(saved.error());
    }
  }
  auto root = doc->CreateNodeWithOptions("root", "", false, nullptr,
                                         std::nullopt);
  if (!root) {
    return give_up(DeriveDomainError(
        ErrRepositoryOperationFailed,
        Wrap("failed to create root node", root.error())));
  }
  if (Status set = doc->SetContentNode(*root); !set) {
    return give_up(DeriveDomainError(
        ErrRepositoryOperationFailed,
        Wrap("failed to set root node", set.error())));
  }
  return doc;
}

Result<DocumentPtr> Document::FromMRVXBytes(std::span<const uint8_t> bytes,
                                            const DatabaseOpener& opener,
                                            const RepositoryFactory& factory,
                                            std::span<const Option> options) {
  auto created = CreateTempFile("mrvx_bytes_", ".mrvx");
  if (!created) {
    return Fail(DeriveDomainError(
        ErrDatabaseConnection,
        Wrap("failed to create temp file", created.error())));
  }
  // Removes the file on each early return until Release is called.
  TempFileRemover remover(*created);
  if (Status written = fileops::WriteAll(*created, bytes); !written) {
    return Fail(DeriveDomainError(
        ErrDatabaseConnection,
        Wrap("failed to write bytes to temp file", written.error())));
  }
  std::vector<Option> all;
  all.reserve(options.size() + 2);
  // The temp file is already a private copy, so it is opened in place rather than copied again,
  // and deleted on close.
  all.push_back(WithDetached(false));
  all.push_back(WithDeleteOnClose(true));
  all.insert(all.end(), options.begin(), options.end());
  auto doc = FromMRVXWithDatabase(*created, opener, factory, all);
  if (!doc) return doc;
  // The document now owns the file (or has already deleted it).
  remover.Release();
  return doc;
}

Result<DocumentPtr> Document::FromText(
    std::string_view text, std::optional<std::string_view> separator,
    const DatabaseOpener& opener, const RepositoryFactory& factory,
    std::span<const Option> options) {
  auto made = FromInMemoryWithDatabase(opener, factory, options);
  if (!made) return Fail(DeriveDomainError(ErrDatabaseConnection, made.error()));
  DocumentPtr doc = *made;
  // The document holds the database by now, so cleaning up goes through its Close rather than
  // through the closer.
  auto give_up = [&](const Error& err) -> Result<DocumentPtr> {
    (void)doc->Close();
    return Fail(err);
  };
  RepositoryManagerPtr repos = doc->GetRepos();
  if (repos == nullptr) {
    return give_up(NewDomainError(4, "document has no repository manager"));
  }
  ContentNodePtr root = doc->GetContentNode();
  if (root == nullptr) {
    return give_up(NewDomainError(4, "document has no root content node"));
  }
  // An empty separator must not reach the loop: it would match at `start` each time and never
  // advance. It is treated like a missing one.
  if (separator.has_value() && !separator->empty()) {
    auto type_repo = repos->ContentNodeType();
    auto node_repo = repos->ContentNode();
    if (type_repo == nullptr || node_repo == nullptr) {
      return give_up(ErrRepositoryNotInitialized);
    }
    auto type = type_repo->GetOrCreate("text");
    if (!type) {
      return give_up(DeriveDomainError(
          ErrRepositoryOperationFailed,
          Wrap("failed to create text node type", type.error())));
    }
    int64_t i = 0;
    size_t start = 0;
    for (;;) {
      size_t end = text.find(*separator, start);
      std::string_view piece = text.substr(
          start, end == std::string_view::npos ? std::string_view::npos
                                               : end - start);
      std::string_view trimmed = TrimSpace(piece);
      if (!trimmed.empty()) {
        ContentNode node;
        node.Type = "text";
        node.TypeID = type->ID;
        node.ParentID = root->ID;
        node.Index = i;
        node.Content = std::string(trimmed);
        node.SetRepositoryManager(repos);
        if (Status created = node_repo->Create(node); !created) {
          return give_up(DeriveDomainError(
              ErrRepositoryOperationFailed,
              Wrap(fmt::format("failed to save child node {}", i),
                   created.error())));
        }
      }
      // Blank pieces make no node but still use up an index: "a,, b" split at "," gives "a" at 0
      // and "b" at 2.
      ++i;
      if (end == std::string_view::npos) break;
      // At most text.size(), which substr accepts: "a," ends with one empty piece.
      start = end + separator->size();
    }
  } else {
    auto node_repo = repos->ContentNode();
    if (node_repo == nullptr) return give_up(ErrRepositoryNotInitialized);
    // The whole text is kept as given, untrimmed, unlike the pieces above.
    root->Content = std::string(text);
    if (Status updated = node_repo->Update(*root); !updated) {
      return give_up(DeriveDomainError(
          ErrRepositoryOperationFailed,
          Wrap("failed to update root node content", updated.error())));
    }
  }
  {
    std::unique_lock lock(doc->mu_);
    if (Status saved = doc->SaveMetadataLocked(); !saved) {
      // Released first, so that give_up does not call Close while this thread holds the document's
      // lock.
      lock.unlock();
      return give_up(saved.error());
    }
  }
  return doc;
}

// The nodes get only a weak reference to the document, so they do not keep it alive; it is empty
// when no shared_ptr owns the document.
void Document::SetRepositoryManagerRecursive(const ContentNodePtr& node) {
  if (node == nullptr) return;
  RepositoryManagerPtr repos = GetRepos();
  std::weak_ptr<Document> self = weak_from_this();
  // Iterative, and each stored node visited once, so a damaged tree with a
  // cycle cannot keep it going.
  std::vector<ContentNodePtr> pending{node};
  std::unordered_set<uint64_t> seen;
  while (!pending.empty()) {
    ContentNodePtr current = std::move(pending.back());
    pending.pop_back();
    // Nodes never stored share ID 0, so they cannot be told apart here and are not checked.
    if (current->ID != 0 && !seen.insert(current->ID).second) continue;
    current->SetRepositoryManager(repos);
    current->AttachDocument(self);
    auto children = current->GetChildren();
    // A node whose children cannot be read keeps its own links, and the walk goes on with the
    // rest.
    if (!children) continue;
    // Pushed backwards because the stack pops from the end: children A, B, C are visited in that
    // order, each with its subtree before the next.
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
      pending.push_back(*it);
    }
  }
}

}  // namespace morvix::model

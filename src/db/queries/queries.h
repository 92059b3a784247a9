// Every named statement of the document database, as one object over a
// document's connection.
#ifndef MORVIX_DB_QUERIES_QUERIES_H_
#define MORVIX_DB_QUERIES_QUERIES_H_

#include <memory>
#include <utility>

#include "db/connection.h"
#include "db/queries/audit.h"
#include "db/queries/content_tree.h"
#include "db/queries/extraction.h"
#include "db/queries/feature_tag_box.h"
#include "db/queries/review.h"

namespace morvix::db {

// The statement families over one shared connection, which it keeps alive.
// Holds no other state; a closed connection makes every call fail with
// ErrDatabaseClosed.
class Queries : public ContentTreeQueries,
                public FeatureTagBoxQueries,
                public ExtractionQueries,
                public ReviewQueries,
                public AuditQueries {
 public:
  explicit Queries(std::shared_ptr<Connection> conn)
      : ContentTreeQueries(conn.get()),
        FeatureTagBoxQueries(conn.get()),
        ExtractionQueries(conn.get()),
        ReviewQueries(conn.get()),
        AuditQueries(conn.get()),
        connection_(std::move(conn)) {}

  const std::shared_ptr<Connection>& connection() const { return connection_; }

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_QUERIES_H_

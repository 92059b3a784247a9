// SQL scripts that build small documents in the older, untyped layout, their
// values hand-encoded as MessagePack. Header only, for host-side tests too.
//
// The document: a root (node 1) with a page (2) holding two lines (3 "Hello",
// 4 "World"); line 3 has a box, a confidence and a block id; the page has a
// "layout:kind" feature; a "person" tag marks both lines; metadata, a
// content exception and a processing step.
#ifndef MORVIX_TESTS_TESTING_LEGACY_FIXTURE_H_
#define MORVIX_TESTS_TESTING_LEGACY_FIXTURE_H_

#include <string>

#include "testing/msgpack_encoder.h"

namespace morvix::testkit {

inline std::string LegacyDocumentScript() {
  using namespace mp;  // NOLINT: the encoder's short names read as data
  const Bytes box = Array({Doubles({0.1, 0.2, 0.3, 0.4})});
  const Bytes confidence = Doubles({0.87});
  const Bytes first_person = Array({Map({{"value", Str("Ada")},
                                         {"uuid", Str("t-1")},
                                         {"confidence", Float64(0.5)},
                                         {"start", FixInt(0)},
                                         {"end", FixInt(5)}})});
  const Bytes second_person =
      Array({Map({{"value", Str("Ada")}, {"uuid", Str("t-1")}})});
  const Bytes metadata = Map({{"uuid", Str("legacy-doc")},
                              {"version", Str("4.0.0")},
                              {"labels", Array({Str("invoice")})}});
  const Bytes step = Map({{"id", Str("step-1")}, {"name", Str("ocr")}});
  return std::string() +
         "CREATE TABLE n_type (id INTEGER PRIMARY KEY, name TEXT);"
         "INSERT INTO n_type VALUES (1, 'root'), (2, 'page'), (3, 'line');"
         "CREATE TABLE cn (id INTEGER PRIMARY KEY, nt INTEGER, pid INTEGER, "
         "idx INTEGER);"
         "INSERT INTO cn VALUES (1, 1, NULL, 0), (2, 2, 1, 0), (3, 3, 2, 0), "
         "(4, 3, 2, 1);"
         "CREATE TABLE cnp (id INTEGER PRIMARY KEY, cn_id INTEGER, pos "
         "INTEGER, content TEXT, content_idx INTEGER);"
         "INSERT INTO cnp VALUES (1, 3, 0, 'Hello', NULL), "
         "(2, 4, 0, 'World', NULL);"
         "CREATE TABLE f_type (id INTEGER PRIMARY KEY, name TEXT);"
         "INSERT INTO f_type VALUES (1, 'spatial:bbox'), "
         "(2, 'textract:confidence'), (3, 'textract:block_id'), "
         "(4, 'tag:person'), (5, 'layout:kind');"
         "CREATE TABLE ft (id INTEGER PRIMARY KEY, cn_id INTEGER, f_type "
         "INTEGER, binary_value BLOB, single INTEGER, tag_uuid TEXT);"
         "INSERT INTO ft VALUES (1, 3, 1, " +
         SqlBlob(box) + ", 1, NULL), (2, 3, 2, " + SqlBlob(confidence) +
         ", 1, NULL), (3, 3, 3, " + SqlBlob(Str("block-1")) +
         ", 1, NULL), (4, 2, 5, " + SqlBlob(Array({Str("heading")})) +
         ", 0, NULL), (5, 3, 4, " + SqlBlob(first_person) +
         ", 0, 't-1'), (6, 4, 4, " + SqlBlob(second_person) +
         ", 0, 't-1');"
         "CREATE TABLE metadata (id INTEGER PRIMARY KEY, metadata BLOB);"
         "INSERT INTO metadata VALUES (1, " +
         SqlBlob(metadata) +
         ");"
         "CREATE TABLE content_exceptions (id INTEGER PRIMARY KEY, tag TEXT, "
         "message TEXT, exception_details TEXT, group_uuid TEXT, tag_uuid "
         "TEXT, exception_type TEXT, exception_type_id TEXT, severity TEXT, "
         "node_uuid TEXT);"
         "INSERT INTO content_exceptions VALUES (7, 'person', 'check me', "
         "NULL, NULL, 't-1', 'review', NULL, 'warning', '3');"
         "CREATE TABLE steps (obj BLOB);"
         "INSERT INTO steps VALUES (" +
         SqlBlob(Array({step})) + ");";
}

// A document whose conversion fails: a content part without a position,
// which the current layout does not allow.
inline std::string BrokenLegacyScript() {
  return LegacyDocumentScript() +
         "INSERT INTO cnp VALUES (3, 4, NULL, 'lost', NULL);";
}

// The older layout's tables beside the tree, one row each: external data,
// validations and knowledge features (`knowledge_feature`), then the
// knowledge table with the rows `knowledge_rows` ("(<blob>), ...").
inline std::string OtherLegacyTablesScript(const mp::Bytes& knowledge_feature,
                                           const std::string& knowledge_rows) {
  using namespace mp;  // NOLINT: the encoder's short names read as data
  return "CREATE TABLE ed (key TEXT, obj BLOB);"
         "INSERT INTO ed VALUES ('k', " +
         SqlBlob(Map({{"a", FixInt(1)}})) +
         ");"
         "CREATE TABLE validations (obj BLOB);"
         "INSERT INTO validations VALUES (" +
         SqlBlob(Map({{"v", Str("x")}})) +
         ");"
         "CREATE TABLE document_knowledge_features (obj BLOB);"
         "INSERT INTO document_knowledge_features VALUES (" +
         SqlBlob(knowledge_feature) +
         ");"
         "CREATE TABLE knowledge (obj BLOB);"
         "INSERT INTO knowledge VALUES " +
         knowledge_rows + ";";
}

}  // namespace morvix::testkit

#endif  // MORVIX_TESTS_TESTING_LEGACY_FIXTURE_H_

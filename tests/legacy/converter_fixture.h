// A document database with the current schema and a NativeDB over it, on
// which tests create legacy tables with SQL and run the converters.
#ifndef MORVIX_TESTS_LEGACY_CONVERTER_FIXTURE_H_
#define MORVIX_TESTS_LEGACY_CONVERTER_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "legacy/migration_db.h"
#include "testing/db_fixture.h"
#include "testing/log_capture.h"
#include "testing/msgpack_encoder.h"

namespace morvix::legacy {

// The rows of a query, each as its values joined by "|" (NULL for null),
// the rows joined by "; "; the test fails when the query does.
std::string DumpRows(db::Connection& conn, std::string_view sql);

class ConverterTest : public morvix::testkit::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    native_ = std::make_unique<NativeDB>(*conn_);
  }

  NativeDB& native() { return *native_; }

  std::string Dump(std::string_view sql) { return DumpRows(*conn_, sql); }

  morvix::testkit::LogCapture logs_;

 private:
  std::unique_ptr<NativeDB> native_;
};

}  // namespace morvix::legacy

#endif  // MORVIX_TESTS_LEGACY_CONVERTER_FIXTURE_H_

// The public CEL conformance cases that fall inside the language this
// library's expressions use, run as a table: each case's expression is
// compiled (checked unless the case says otherwise) against an environment
// declaring its bindings, evaluated, and its value or failure compared.
//
// Files run: basic, comparisons, conversions, dynamic, fields, fp_math,
// integer_math, lists, logic, macros, namespace, parse, string, timestamps,
// type_deduction.
//
// Files not run, and why:
// - bindings_ext, block_ext, encoders_ext, math_ext, network_ext,
//   string_ext, proto2_ext, optionals, macros2: extension libraries
//   (cel.bind, cel.block, base64, math, IP addresses, string functions,
//   proto extensions, optional values, two-variable comprehensions) that
//   expressions here do not have;
// - enums, proto2, proto3, wrappers: protocol buffer messages, enums and
//   wrapper types, which this library's values do not include;
// - plumbing: the test service's own protocol (its error case expects the
//   message "foo");
// - unknowns: holds no cases.
//
// Cases skipped within the files that run: every case that carries a
// skipReason (it needs protocol buffer messages or enums, or only checks
// deduced types). Nothing else is skipped.
//
// The cases are not part of the repository: they are read from the folder
// named by the environment variable MORVIX_CEL_CONFORMANCE_DIR, else from the
// default the build gives (../shared/cel-conformance beside the source
// tree). Without that folder the tests are skipped; a file there that runs
// no case fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/base64.h"
#include "common/json_reader.h"
#include "service/cel/checker.h"
#include "service/cel/program.h"
#include "service/cel/text_form.h"

#ifndef MORVIX_CEL_CONFORMANCE_DEFAULT_DIR
#error "MORVIX_CEL_CONFORMANCE_DEFAULT_DIR must name the conformance folder"
#endif

namespace morvix::service::cel {
namespace {

using nlohmann::json;

const char* const kFiles[] = {
    "basic",     "comparisons",  "conversions", "dynamic",    "fields",
    "fp_math",   "integer_math", "lists",       "logic",      "macros",
    "namespace", "parse",        "string",      "timestamps", "type_deduction",
};

Result<Value> ToValue(const json& j);

Result<Value> ToValue(const json& j) {
  if (!j.is_object() || j.size() != 1) return Fail("bad value " + j.dump());
  const std::string key = j.begin().key();
  const json& v = j.begin().value();
  if (key == "int") return Value::Int(std::stoll(v.get<std::string>()));
  if (key == "uint") return Value::Uint(std::stoull(v.get<std::string>()));
  if (key == "double") {
    if (v.is_string()) {
      std::string s = v.get<std::string>();
      if (s == "NaN") return Value::Double(std::nan(""));
      return Value::Double(s == "Infinity" ? HUGE_VAL : -HUGE_VAL);
    }
    return Value::Double(v.get<double>());
  }
  if (key == "string") return Value::String(v.get<std::string>());
  if (key == "bytes") {
    auto bytes = Base64Decode(v.get<std::string>());
    if (!bytes) return Fail(bytes.error());
    return Value::Bytes(std::string(bytes->begin(), bytes->end()));
  }
  if (key == "bool") return Value::Bool(v.get<bool>());
  if (key == "null") return Value::Null();
  if (key == "list") {
    std::vector<Value> items;
    for (const json& e : v) items.push_back(MORVIX_TRY(ToValue(e)));
    return Value::List(std::move(items));
  }
  if (key == "map") {
    std::vector<MapValue::Entry> entries;
    for (const json& e : v) {
      entries.push_back({MORVIX_TRY(ToValue(e[0])), MORVIX_TRY(ToValue(e[1]))});
    }
    return Value::Map(MORVIX_TRY(MapValue::Make(std::move(entries))));
  }
  if (key == "type") {
    auto t = TypeValueOfName(v.get<std::string>());
    if (!t) return Fail("unknown type " + v.dump());
    return *t;
  }
  if (key == "timestamp") {
    return Value::Timestamp(MORVIX_TRY(ParseRfc3339(v.get<std::string>())));
  }
  if (key == "duration") {
    std::string s = v.get<std::string>();
    s.pop_back();  // "s"
    double secs = std::stod(s);
    auto whole = static_cast<int64_t>(secs);
    std::string frac =
        s.find('.') == std::string::npos ? "" : s.substr(s.find('.') + 1);
    frac.resize(9, '0');
    int64_t nanos = std::stoll(frac) * (s[0] == '-' ? -1 : 1);
    return Value::FromDuration(MORVIX_TRY(Duration::Make(whole, nanos)));
  }
  return Fail("unsupported value " + j.dump());
}

// Exact equality: kinds must match, NaN matches NaN, maps as sets.
bool Same(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kDouble:
      if (std::isnan(a.double_value())) return std::isnan(b.double_value());
      return a.double_value() == b.double_value() &&
             std::signbit(a.double_value()) == std::signbit(b.double_value());
    case Kind::kList:
      if (a.items().size() != b.items().size()) return false;
      for (size_t i = 0; i < a.items().size(); ++i) {
        if (!Same(a.items()[i], b.items()[i])) return false;
      }
      return true;
    case Kind::kMap:
      if (a.map().size() != b.map().size()) return false;
      for (const auto& e : a.map().entries()) {
        const Value* other = b.map().Find(e.key);
        if (other == nullptr || !Same(e.value, *other)) return false;
      }
      return true;
    default:
      return Equal(a, b);
  }
}

// The folder of the conformance cases.
std::filesystem::path ConformanceDir() {
  const char* dir = std::getenv("MORVIX_CEL_CONFORMANCE_DIR");
  return dir != nullptr && *dir != '\0' ? dir
                                        : MORVIX_CEL_CONFORMANCE_DEFAULT_DIR;
}

struct Outcome {
  int ran = 0;
  int passed = 0;
  int skipped = 0;
};

Outcome RunFile(const std::filesystem::path& dir, const std::string& file) {
  Outcome outcome;
  std::filesystem::path path = dir / (file + ".json");
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::stringstream text;
  text << in.rdbuf();
  auto cases = ParseJson(text.str(), 64);
  EXPECT_TRUE(cases.has_value()) << path;
  if (!cases) return outcome;
  for (const json& c : *cases) {
    if (c.contains("skipReason")) {
      ++outcome.skipped;
      continue;
    }
    ++outcome.ran;
    std::string label = file + "/" + c["section"].get<std::string>() + "/" +
                        c["name"].get<std::string>() + ": " +
                        c["expr"].get<std::string>();
    Environment env;
    if (c.contains("container")) env.SetContainer(c["container"]);
    if (c.contains("typeEnv")) {
      for (const json& d : c["typeEnv"]) {
        if (d.contains("ident")) env.DeclareVariable(d["name"]);
      }
    }
    Activation vars;
    bool bindings_ok = true;
    for (const auto& [name, v] : c["bindings"].items()) {
      env.DeclareVariable(name);
      auto value = ToValue(v);
      if (!value) {
        ADD_FAILURE() << label << ": " << value.error().Text();
        bindings_ok = false;
        break;
      }
      vars[name] = *value;
    }
    if (!bindings_ok) continue;
    CompileOptions options;
    options.check = !c.value("disableCheck", false);
    options.macros = !c.value("disableMacros", false);
    Result<Value> result = [&]() -> Result<Value> {
      auto program =
          MORVIX_TRY(Compile(env, c["expr"].get<std::string>(), options));
      return program->Evaluate(vars);
    }();
    const json& expect = c["expect"];
    if (expect.contains("error")) {
      EXPECT_FALSE(result.has_value())
          << label << " gave " << DefaultText(*result);
      if (!result.has_value()) ++outcome.passed;
      continue;
    }
    auto want = ToValue(expect["value"]);
    if (!want) {
      ADD_FAILURE() << label << ": " << want.error().Text();
      continue;
    }
    if (!result) {
      ADD_FAILURE() << label << " failed: " << result.error().Text();
      continue;
    }
    if (Same(*result, *want)) {
      ++outcome.passed;
    } else {
      ADD_FAILURE() << label << " gave " << DefaultText(*result) << " ("
                    << TypeNameOf(*result) << "), want " << DefaultText(*want)
                    << " (" << TypeNameOf(*want) << ")";
    }
  }
  return outcome;
}

class ConformanceTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ConformanceTest, Cases) {
  const std::filesystem::path dir = ConformanceDir();
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    GTEST_SKIP() << "no CEL conformance cases at " << dir.string()
                 << " (set MORVIX_CEL_CONFORMANCE_DIR)";
  }
  Outcome o = RunFile(dir, GetParam());
  RecordProperty("passed", o.passed);
  RecordProperty("skipped", o.skipped);
  std::printf("conformance %s: %d passed, %d skipped\n", GetParam(), o.passed,
              o.skipped);
  // Cases were found, so some must have run.
  EXPECT_GT(o.ran, 0) << "no case of " << GetParam() << " ran";
}

INSTANTIATE_TEST_SUITE_P(Files, ConformanceTest, ::testing::ValuesIn(kFiles),
                         [](const auto& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace morvix::service::cel

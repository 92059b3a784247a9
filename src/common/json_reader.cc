/*
 * Parses JSON text under limits on bytes, nesting and value count, either into a tree or as events
 * for a caller's handler. Both routes scan the raw text against the limits, then repair invalid
 * UTF-8, and only then let nlohmann parse. Its exceptions come back as failed results, but running
 * out of memory is thrown on. Two helpers work on values already parsed: one finds a member by
 * key, the other turns integers into doubles.
 */
#include "common/json_reader.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8.h"

namespace morvix {
namespace {

// How deep arrays and objects in `text` nest and how many values it holds
// (see JsonLimits), the scan stopping once either passes its limit.
// Brackets inside strings do not count; the text need not be valid.
struct JsonShape {
  int depth = 0;
  // Starts at 1 for the outermost value; each opening bracket and each comma adds one. `[1,2]`
  // gives 1 + 1 + 1 = 3, its exact count, while an empty `[]` gives 2, so the figure can run high.
  size_t values = 1;
};

JsonShape ScanShape(std::string_view text, const JsonLimits& limits) {
  JsonShape shape;
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character so that \" does not end the string. A backslash at the very
        // end moves i past the size, which ends the loop.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
      case '[':
        shape.depth = std::max(shape.depth, ++depth);
        ++shape.values;
        break;
      case ',':
        ++shape.values;
        break;
      case '}':
      case ']':
        --depth;
        break;
      default:
        break;
    }
    // A figure equal to its limit is still allowed. After an early stop the figures show only that
    // a limit was passed.
    if (shape.depth > limits.max_depth || shape.values > limits.max_values) {
      break;
    }
  }
  return shape;
}

// nlohmann's messages start with "[json.exception.<kind>.<id>] ".
std::string CleanMessage(const char* what) {
  std::string_view msg(what);
  if (!msg.empty() && msg.front() == '[') {
    const size_t end = msg.find("] ");
    if (end != std::string_view::npos) msg.remove_prefix(end + 2);
  }
  return std::string(msg);
}

Status CheckLimits(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.max_bytes) {
    return Fail(Errorf("json: text exceeds {} bytes", limits.max_bytes));
  }
  const JsonShape shape = ScanShape(text, limits);
  if (shape.depth > limits.max_depth) {
    return Fail(Errorf("json: nesting depth exceeds {}", limits.max_depth));
  }
  if (shape.values > limits.max_values) {
    return Fail(Errorf("json: more than {} values", limits.max_values));
  }
  return {};
}

// The text itself, or its repaired copy in `repaired` when it holds invalid
// UTF-8.
std::string_view Repaired(std::string_view text, std::string& repaired) {
  if (IsValidUtf8(text)) return text;
  // The returned view points into `repaired`, so the caller must keep that string alive until
  // parsing ends.
  repaired = SanitizeUtf8(text);
  return repaired;
}

// Hands every event on and keeps the message of a parse error.
class ForwardEvents final : public nlohmann::json_sax<nlohmann::json> {
 public:
  using json = nlohmann::json;
  explicit ForwardEvents(json_sax<json>& to) : to_(to) {}

  bool null() override { return to_.null(); }
  bool boolean(bool v) override { return to_.boolean(v); }
  bool number_integer(number_integer_t v) override {
    return to_.number_integer(v);
  }
  bool number_unsigned(number_unsigned_t v) override {
    return to_.number_unsigned(v);
  }
  bool number_float(number_float_t v, const string_t& s) override {
    return to_.number_float(v, s);
  }
  bool string(string_t& v) override { return to_.string(v); }
  bool binary(binary_t& v) override { return to_.binary(v); }
  bool start_object(std::size_t n) override { return to_.start_object(n); }
  bool key(string_t& v) override { return to_.key(v); }
  bool end_object() override { return to_.end_object(); }
  bool start_array(std::size_t n) override { return to_.start_array(n); }
  bool end_array() override { return to_.end_array(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& e) override {
    // Kept here and not passed to `to_`, so that ReadJsonEvents can tell bad text from a handler
    // that returned false.
    error_ = CleanMessage(e.what());
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  json_sax<json>& to_;
  std::optional<std::string> error_;
};

}  // namespace

Result<nlohmann::json> ParseJson(std::string_view text, int max_depth) {
  return ParseJson(text, JsonLimits{.max_depth = max_depth});
}

// Events are delivered while the text is being read, so a syntax error further on can leave
// `events` holding part of the document.
Status ReadJsonEvents(std::string_view text, const JsonLimits& limits,
                      nlohmann::json_sax<nlohmann::json>& events) {
  MORVIX_TRY(CheckLimits(text, limits));
  std::string repaired;
  text = Repaired(text, repaired);
  ForwardEvents forward(events);
  // The order of the handlers matters: nlohmann's exceptions and bad_alloc both derive from
  // std::exception, and caught there, the first would keep their prefix and the second would be
  // reported as invalid JSON.
  try {
    if (nlohmann::json::sax_parse(text, &forward)) return {};
  } catch (const nlohmann::json::exception& e) {
    return Fail(Errorf("invalid JSON: {}", CleanMessage(e.what())));
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the text.
    throw;
  } catch (const std::exception& e) {
    return Fail(Errorf("invalid JSON: {}", e.what()));
  }
  if (forward.error().has_value()) {
    return Fail(Errorf("invalid JSON: {}", *forward.error()));
  }
  return Fail(Errorf("json: reading stopped"));
}

Result<nlohmann::json> ParseJson(std::string_view text,
                                 const JsonLimits& limits) {
  MORVIX_TRY(CheckLimits(text, limits));
  std::string repaired;
  text = Repaired(text, repaired);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Fail(Errorf("invalid JSON: {}", CleanMessage(e.what())));
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the text.
    throw;
  } catch (const std::exception& e) {
    return Fail(Errorf("invalid JSON: {}", e.what()));
  }
}

const nlohmann::json* FindKeyFold(const nlohmann::json& object,
                                  std::string_view name) {
  if (!object.is_object()) return nullptr;
  // An exact key wins over one that differs in case: in {"ID":1,"id":2}, "id" gives 2. "Id" has no
  // exact match, so the loop below takes the first fit in the object's order, "ID".
  if (auto it = object.find(name); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (EqualFold(it.key(), name)) return &*it;
  }
  return nullptr;
}

void JsonNumbersToDoubles(nlohmann::json& value) {
  // An explicit stack keeps deep nesting off the call stack. Its pointers stay valid because only
  // numbers are replaced and no container changes size.
  std::vector<nlohmann::json*> stack{&value};
  while (!stack.empty()) {
    nlohmann::json* current = stack.back();
    stack.pop_back();
    // Unsigned is tested first because is_number_integer is true for it as well;
    // 18446744073709551615 read as int64_t would become -1.
    if (current->is_number_unsigned()) {
      *current = static_cast<double>(current->get<uint64_t>());
    } else if (current->is_number_integer()) {
      *current = static_cast<double>(current->get<int64_t>());
    } else if (current->is_structured()) {
      for (nlohmann::json& child : *current) stack.push_back(&child);
    }
  }
}

}  // namespace morvix

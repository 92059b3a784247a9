#include "storage/converters.h"

#include <vector>

#include "common/json_reader.h"
#include "common/json_writer.h"

namespace morvix::storage {

Result<std::string> JsonToDb(const nlohmann::json& value) {
  return ToJson(value);
}

Result<nlohmann::json> JsonFromDb(std::string_view text) {
  nlohmann::json value = MORVIX_TRY(ParseJson(text));
  JsonNumbersToDoubles(value);
  return value;
}

void JsonNumbersToDoubles(nlohmann::json& value) {
  std::vector<nlohmann::json*> stack{&value};
  while (!stack.empty()) {
    nlohmann::json* current = stack.back();
    stack.pop_back();
    if (current->is_number_unsigned()) {
      *current = static_cast<double>(current->get<uint64_t>());
    } else if (current->is_number_integer()) {
      *current = static_cast<double>(current->get<int64_t>());
    } else if (current->is_structured()) {
      for (nlohmann::json& child : *current) stack.push_back(&child);
    }
  }
}

}  // namespace morvix::storage

#include "storage/converters.h"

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
  morvix::JsonNumbersToDoubles(value);
}

}  // namespace morvix::storage

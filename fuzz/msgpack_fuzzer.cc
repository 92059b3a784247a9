// Blobs of the older document layout: decoded as MessagePack and read in
// every shape the conversion reads (JSON text, number lists, lists of maps
// with the fields of tags and knowledge items), and read as the JSON text
// of processing steps.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "legacy/blob_json.h"
#include "legacy/knowledge_conversion.h"
#include "legacy/msgpack.h"
#include "legacy/step_conversion.h"
#include "legacy/tag_conversion.h"

namespace {

using namespace morvix::legacy;  // NOLINT: a fuzz target's only subject

constexpr size_t kMaxBlobBytes = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxBlobBytes) return -1;
  const std::span<const uint8_t> blob(data, size);
  if (auto value = msgpack::Decode(blob)) {
    (void)ToJsonText(*value);
    (void)msgpack::ToNumberList(*value);
    (void)msgpack::ToNumberListList(*value);
    if (value->IsFloat()) (void)msgpack::TruncateToInt64(value->AsDouble());
  }
  (void)ConvertMessagePackToJSON(blob);
  if (auto maps = DecodeMapList(blob)) {
    for (const msgpack::Value::Map& map : *maps) {
      (void)ExtractTagData(map, "00000000-0000-0000-0000-000000000000");
      (void)KnowledgeItemValues(map);
    }
  }
  (void)ParseProcessingSteps(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

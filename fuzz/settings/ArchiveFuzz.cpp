// Both archive readers over any bytes: no crash, and whatever is accepted is written
// back and read again to the same values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/PropertyArchive.h"

namespace {

void CheckRoundTrip(std::string_view text, ArchiveResult (*decode)(std::string_view, KDPropertyValues&),
                    std::string (*encode)(const KDPropertyValues&)) {
  KDPropertyValues values;
  const KDPropertyValues before = values;
  if (!decode(text, values)) {
    if (!(values == before)) std::abort();  // a refused archive changes nothing
    return;
  }
  KDPropertyValues again;
  if (!decode(encode(values), again) || !(again == values)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip(text, DecodeMainArchive, EncodeMainArchive);
  CheckRoundTrip(text, DecodeBoxArchive, EncodeBoxArchive);
  IsSafeBoxFileId(text);
  return 0;
}

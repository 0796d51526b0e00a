// Fuzzes the extended-attribute records, whose values an entry's owner can
// write: any bytes parse without a crash or undefined behaviour, and a
// record written back parses to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dosutil/xattr_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const int64_t bits = parse_dosattrib(value);
  if (bits < -1 || bits > 0xFFFFFFFFll) std::abort();
  if (bits >= 0 && parse_dosattrib(format_dosattrib(static_cast<unsigned>(bits))) != bits) {
    std::abort();
  }
  const OwnRecord rec = parse_own(value);
  const OwnRecord back = parse_own(format_own(rec));
  if (back.alias != rec.alias || back.has_stamp != rec.has_stamp ||
      back.stamp_size != rec.stamp_size || back.stamp_mtime_ns != rec.stamp_mtime_ns ||
      back.has_date != rec.has_date || back.date != rec.date || back.time != rec.time) {
    std::abort();
  }
  return 0;
}

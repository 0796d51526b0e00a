// Feeds arbitrary bytes to the split header reader and checks what every
// caller relies on: anything but 1023 bytes is an ordinary file, and a
// header taken as good places its part inside the file and names a plain
// data part file that encodes back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "update/split_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SplitHeader h;
  SplitDecode kind = decode_split_header(data, size, &h);
  if (size != static_cast<size_t>(kSplitHeaderSize) && kind != SplitDecode::kNotHeader) {
    std::abort();
  }
  if (kind != SplitDecode::kHeader) return 0;
  if (h.startbyte < 0 || h.filesize < 0 || h.partsize < 0) std::abort();
  if (static_cast<int64_t>(h.startbyte) + h.partsize > h.filesize) std::abort();
  if (!is_data_part_name(h.partname)) std::abort();
  uint8_t again[kSplitHeaderSize];
  encode_split_header(h, again);
  SplitHeader back;
  if (decode_split_header(again, sizeof again, &back) != SplitDecode::kHeader) std::abort();
  if (std::strcmp(back.partname, h.partname) != 0 || back.startbyte != h.startbyte ||
      back.filesize != h.filesize || back.partsize != h.partsize || back.partno != h.partno ||
      back.partclust != h.partclust || back.prevclust != h.prevclust) {
    std::abort();
  }
  return 0;
}

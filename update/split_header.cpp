/*
 * Turns a SplitHeader into its fixed byte image and back, and makes, checks and compares the names
 * of data part files. Encoding writes the fields as they are, without judging them; decoding does
 * the checking, on a local copy, so the caller's struct changes only when every check has passed.
 * Both directions share the offsets and the byte helpers below, which keep the layout free of
 * struct padding and of the host's byte order. The decoder needs the name check to come before it
 * reads the part number out of the name by position.
 */
#include "update/split_header.h"

#include <cstring>

#include "update/selection.h"

namespace {

// Several 32-bit fields start at offsets that are no multiple of four (6, 10, 14), so they are
// moved byte by byte, not through a struct laid over the buffer.
constexpr int kOffMagic = 0;
constexpr int kOffReserved = 4;
constexpr int kOffFilesize = 6;
constexpr int kOffStartbyte = 10;
constexpr int kOffPartsize = 14;
constexpr int kOffPartclust = 18;
constexpr int kOffPrevclust = 20;
constexpr int kOffPartno = 22;
constexpr int kOffPartname = 36;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Characters a DOS file name may hold besides letters and digits.
bool is_name_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // Accepts bytes of the upper half whatever the code page; the unsigned parameter keeps them from
  // comparing as negative.
  if (c >= 0x80) return true;
  // strchr also finds the NUL that ends the set, so 0 has to be ruled out separately.
  return std::strchr("_$~!#%&-{}()@'`^", c) != nullptr && c != 0;
}

}  // namespace

void encode_split_header(const SplitHeader& h, uint8_t out[kSplitHeaderSize]) {
  // Also supplies the reserved bytes, the filler and the NUL after the part name, none of which is
  // written with a value of its own later.
  std::memset(out, 0, kSplitHeaderSize);
  put32(out + kOffMagic, kSplitMagic);
  put16(out + kOffReserved, 0);
  // The cast keeps the bit pattern: -1 is stored as four FF bytes and decodes as -1 again, which
  // the decoder refuses.
  put32(out + kOffFilesize, static_cast<uint32_t>(h.filesize));
  put32(out + kOffStartbyte, static_cast<uint32_t>(h.startbyte));
  put32(out + kOffPartsize, static_cast<uint32_t>(h.partsize));
  put16(out + kOffPartclust, h.partclust);
  put16(out + kOffPrevclust, h.prevclust);
  put16(out + kOffPartno, h.partno);
  // At most 12 characters are copied, so the last byte of the name field stays 0.
  size_t n = strnlen(h.partname, kPartNameSize - 1);
  std::memcpy(out + kOffPartname, h.partname, n);
}

SplitDecode decode_split_header(const uint8_t* data, size_t size, SplitHeader* h) {
  if (data == nullptr || size != static_cast<size_t>(kSplitHeaderSize)) {
    return SplitDecode::kNotHeader;
  }
  if (get32(data + kOffMagic) != kSplitMagic) return SplitDecode::kNotHeader;
  SplitHeader out;
  out.filesize = static_cast<int32_t>(get32(data + kOffFilesize));
  out.startbyte = static_cast<int32_t>(get32(data + kOffStartbyte));
  out.partsize = static_cast<int32_t>(get32(data + kOffPartsize));
  out.partclust = get16(data + kOffPartclust);
  out.prevclust = get16(data + kOffPrevclust);
  out.partno = get16(data + kOffPartno);
  const uint8_t* name = data + kOffPartname;
  size_t n = 0;
  while (n < static_cast<size_t>(kPartNameSize) && name[n] != 0) ++n;
  // With no NUL in the field n is 13, and storing the terminator at partname[n] would write past
  // the array.
  if (n == static_cast<size_t>(kPartNameSize)) return SplitDecode::kDamaged;
  std::memcpy(out.partname, name, n);
  out.partname[n] = 0;
  // The name is joined to a directory to reach the part's bytes, so it must
  // be a plain data part name; the numbers must place the part inside the
  // file, or a restore would write where no part of the file belongs.
  if (!is_data_part_name(out.partname)) return SplitDecode::kDamaged;
  if (out.filesize < 0 || out.startbyte < 0 || out.partsize < 0) return SplitDecode::kDamaged;
  if (out.startbyte > out.filesize) return SplitDecode::kDamaged;
  // The sum is taken in 64 bits, as two large positive 32-bit values could overflow and seem to
  // fit.
  if (static_cast<int64_t>(out.startbyte) + out.partsize > out.filesize) {
    return SplitDecode::kDamaged;
  }
  if (out.partno < 1 || out.partno > 99) return SplitDecode::kDamaged;
  // Both positions are known to hold digits here; "BIG_____.02_" gives 0 * 10 + 2 = 2.
  int digits = (out.partname[9] - '0') * 10 + (out.partname[10] - '0');
  if (digits != out.partno) return SplitDecode::kDamaged;
  // The last part runs to the end of the file; every other one has a size.
  bool last = out.partname[11] == '_';
  if (last != (out.partsize == 0)) return SplitDecode::kDamaged;
  *h = out;
  return SplitDecode::kHeader;
}

std::string data_part_name(const char* file_name, int partno, bool last) {
  if (partno < 1 || partno > 99) return std::string();
  char canon[64];
  // The loop below reads eight canonical positions, so a shorter result is refused.
  if (std::strlen(file_name) > 12 || canonical_name(file_name, canon, sizeof canon) < 8) {
    return std::string();
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    char c = canon[i];
    out += (c == kCanonFill || c == '?' || c == '.') ? '_' : c;
  }
  out += '.';
  out += static_cast<char>('0' + partno / 10);
  out += static_cast<char>('0' + partno % 10);
  out += last ? '_' : '-';
  return out;
}

bool is_data_part_name(const char* name) {
  // The exact length makes the fixed positions up to 11 readable and rules out anything after the
  // marker.
  if (name == nullptr || std::strlen(name) != 12) return false;
  for (int i = 0; i < 8; ++i) {
    if (!is_name_char(static_cast<unsigned char>(name[i]))) return false;
  }
  return name[8] == '.' && name[9] >= '0' && name[9] <= '9' && name[10] >= '0' && name[10] <= '9' &&
         (name[11] == '-' || name[11] == '_');
}

char part_marker(const char* name) {
  if (!is_data_part_name(name)) return 0;
  return name[11];
}

bool part_name_agrees(const char* part_name, const char* file_name) {
  for (int i = 0; i < 8; ++i) {
    char p = part_name[i];
    if (p == '_') return true;
    char f = file_name[i];
    // The file's name ended while the part name still has a character to match; stopping here also
    // keeps the loop from reading past the NUL.
    if (f == '.' || f == 0) return false;
    if ((p | 0x20) != (f | 0x20)) return false;
  }
  return true;
}

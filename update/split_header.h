// The split header: the 1023-byte file that stands under a split file's own
// name on a floppy disc, one for each part, and says where the part's bytes
// lie in the whole file and which data part file holds them. This is the
// codec only (bytes to fields and back, and the data part names); nothing
// here touches a disc. All numbers are little-endian.
//
//   offset size field
//        0    4 magic 0x0A1B2C3D
//        4    2 reserved, 0
//        6    4 filesize   size of the whole file
//       10    4 startbyte  offset of this part in the whole file
//       14    4 partsize   bytes of this part, 0 for the last (to the end)
//       18    2 partclust  clusters this part takes on its disc
//       20    2 prevclust  clusters the earlier parts took
//       22    2 partno     1 for the first part
//       24   12 reserved, zeros
//       36   13 partname   the data part file's name, NUL-terminated
//       49  974 filler, never looked at
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kSplitHeaderSize = 1023;
constexpr uint32_t kSplitMagic = 0x0A1B2C3D;
constexpr int kPartNameSize = 13;

struct SplitHeader {
  int32_t filesize = 0;
  int32_t startbyte = 0;
  int32_t partsize = 0;
  uint16_t partclust = 0;
  uint16_t prevclust = 0;
  uint16_t partno = 0;
  char partname[kPartNameSize] = {};
};

enum class SplitDecode {
  kHeader,     // a split header whose fields make sense
  kNotHeader,  // not 1023 bytes, or no magic: an ordinary file
  kDamaged     // the magic, but fields no writer makes (a part outside the
               // file, a part name that is no data part name): the reader
               // must neither copy it as a file nor follow its name
};

// Writes the 1023 bytes of h into out; the filler is zeros.
void encode_split_header(const SplitHeader& h, uint8_t out[kSplitHeaderSize]);

// Reads size bytes. With kHeader, *h holds the fields; otherwise *h is
// left as it was.
SplitDecode decode_split_header(const uint8_t* data, size_t size, SplitHeader* h);

// The name of a data part of the split file file_name (an 8.3 name in
// either case): its first 8 characters in the fixed-field form, a filler
// position becoming "_", a dot, partno as two digits and the marker "-"
// (more parts follow) or "_" (the last part). README.TXT part 1 of several
// is "README__.01-". The name keeps the case of file_name. Empty for a
// part number outside 1..99 or a name without a fixed-field form.
std::string data_part_name(const char* file_name, int partno, bool last);

// True for a name of the data part form: eight name characters (letters,
// digits, "_" and the other characters a DOS name may hold; no dot, no
// separator, no wildcard), a dot, two digits and "-" or "_".
bool is_data_part_name(const char* name);

// Whether a data part name belongs to the file: its first 8 characters
// agree with the file's name, without regard to case, up to the first "_"
// of the part name.
bool part_name_agrees(const char* part_name, const char* file_name);

// The marker of a data part name ("-" or "_"), 0 when it is none.
char part_marker(const char* name);

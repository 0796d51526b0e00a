// The two extended-attribute records the directory drive keeps on a host
// entry, as pure text codecs: "user.DOSATTRIB", the hexadecimal text
// ("0x22") of the hidden, system and archive bits that Samba, Wine and
// DOSBox read and write; and "user.dosutil", the layer's own items
// ("key=value;" pairs: the entry's alias, the size and modification time
// recorded when its archive bit was cleared, the date a directory was made
// with). The values come from files that their owners can write, so every
// parser takes any bytes and yields either a record or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The attribute bits of a "user.DOSATTRIB" value: its leading hexadecimal
// text ("0x22", at most 8 digits; Samba puts a binary record after a NUL).
// -1 when the value holds no such text.
int64_t parse_dosattrib(std::string_view value);
std::string format_dosattrib(unsigned bits);

// What the layer keeps of its own on an entry.
struct OwnRecord {
  std::string alias;  // as stored; whether it is trusted is the index's to say
  bool has_stamp = false;
  int64_t stamp_size = 0;
  int64_t stamp_mtime_ns = 0;
  bool has_date = false;
  uint16_t date = 0;
  uint16_t time = 0;
};

// Items that are not understood, or whose value is malformed, are dropped.
OwnRecord parse_own(std::string_view value);
std::string format_own(const OwnRecord& record);

/*
 * Converts the two attribute values between text and numbers without touching any file. The
 * parsers check everything before they store it: numbers go through parse_decimal, pairs through
 * parse_pair, and a failure gives -1 or leaves the item out of the record. The formatters write
 * the forms that the parsers accept.
 */
#include "dosutil/xattr_records.h"

#include <cstdint>
#include <cstdio>

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal number that fits 63 bits, optionally negative, filling text.
bool parse_decimal(std::string_view text, bool allow_negative, int64_t* out) {
  bool negative = false;
  if (allow_negative && !text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // INT64_MAX has 19 digits, so no longer text is needed; leading zeros count towards the limit.
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');  // 19 digits cannot wrap 64 bits
  }
  // Since v is at most INT64_MAX, the negation below cannot overflow; INT64_MIN itself is refused.
  if (v > static_cast<uint64_t>(INT64_MAX)) return false;
  *out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

// "a:b" as two decimal numbers.
bool parse_pair(std::string_view text, bool allow_negative, int64_t* a, int64_t* b) {
  // Splits at the first colon; a second one stays in the right half and fails there as a
  // non-digit.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  return parse_decimal(text.substr(0, colon), allow_negative, a) &&
         parse_decimal(text.substr(colon + 1), allow_negative, b);
}

}  // namespace

int64_t parse_dosattrib(std::string_view value) {
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return -1;
  int64_t bits = 0;
  size_t i = 2;
  // Stops after eight digits (index 10), so bits is at most 0xFFFFFFFF and cannot be mistaken for
  // -1.
  for (; i < value.size() && i < 10; ++i) {
    const int digit = hex_digit(value[i]);
    if (digit < 0) break;
    bits = bits * 16 + digit;
  }
  if (i == 2) return -1;
  // More digits than eight are no attribute text of any writer.
  if (i < value.size() && hex_digit(value[i]) >= 0) return -1;
  return bits;
}

std::string format_dosattrib(unsigned bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", bits);
  return text;
}

OwnRecord parse_own(std::string_view value) {
  OwnRecord rec;
  size_t pos = 0;
  while (pos < value.size()) {
    size_t end = value.find(';', pos);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view item = value.substr(pos, end - pos);
    pos = end + 1;
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = item.substr(0, eq);
    const std::string_view val = item.substr(eq + 1);
    // Fresh for each item, and copied to the record only once the whole pair is valid, so a
    // malformed item leaves an earlier good one in place. Of two valid items with the same key the
    // later wins.
    int64_t a = 0, b = 0;
    if (key == "alias") {
      rec.alias = std::string(val);
    } else if (key == "stamp" && parse_pair(val, true, &a, &b) && a >= 0) {
      rec.has_stamp = true;
      rec.stamp_size = a;
      rec.stamp_mtime_ns = b;
    } else if (key == "date" && parse_pair(val, false, &a, &b) && a <= 0xFFFF && b <= 0xFFFF) {
      rec.has_date = true;
      rec.date = static_cast<uint16_t>(a);
      rec.time = static_cast<uint16_t>(b);
    }
  }
  return rec;
}

// Absent items are left out, so an empty record gives an empty string.
std::string format_own(const OwnRecord& rec) {
  std::string out;
  if (!rec.alias.empty()) out += "alias=" + rec.alias + ";";
  if (rec.has_stamp) {
    out +=
        "stamp=" + std::to_string(rec.stamp_size) + ":" + std::to_string(rec.stamp_mtime_ns) + ";";
  }
  if (rec.has_date) {
    out += "date=" + std::to_string(rec.date) + ":" + std::to_string(rec.time) + ";";
  }
  return out;
}

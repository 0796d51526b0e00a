/*
 * Converts text between code page 437 and UTF-8 through one table of 128 glyphs, while bytes below
 * 0x80 pass unchanged. Going out, a high byte indexes the table and its glyph is encoded; coming
 * in, a sequence is decoded strictly and the table is searched for the code point. No state is
 * kept between calls.
 */
#include "dosutil/cp437.h"

namespace {

// The glyphs of 0x80-0xFF.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// There is no four-byte form because the table's char16_t entries end at 0xFFFF. For example
// 0x2502 becomes E2 94 82.
void append_utf8(std::string* out, char32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at text[*pos]; returns the code point and
// advances *pos, or returns -1 and advances one byte when the bytes there
// are no valid sequence.
long decode_utf8(std::string_view text, size_t* pos) {
  const auto b0 = static_cast<unsigned char>(text[*pos]);
  int length;
  char32_t cp;
  // The smallest code point that needs this length; anything below it was written overlong.
  char32_t min;
  if (b0 < 0x80) {
    ++*pos;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++*pos;
    return -1;
  }
  // Checked before the loop, which would otherwise read past the end of the view.
  if (*pos + static_cast<size_t>(length) > text.size()) {
    ++*pos;
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[*pos + static_cast<size_t>(i)]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, as the byte that broke the sequence may start a character:
      // C3 41 gives -1, then 'A'.
      ++*pos;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 80 AF, for instance, decodes to 0x2F, below its minimum of 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++*pos;
    return -1;
  }
  *pos += static_cast<size_t>(length);
  return static_cast<long>(cp);
}

}  // namespace

char32_t unicode_from_cp437(unsigned char byte) {
  return byte < 0x80 ? byte : kHigh[byte - 0x80];
}

int cp437_from_unicode(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  // The glyphs are all different, so the first match is the only one: 0x00E9 sits at index 2 and
  // gives 0x82.
  for (int i = 0; i < 128; ++i) {
    if (kHigh[i] == code_point) return 0x80 + i;
  }
  return -1;
}

std::string utf8_from_cp437(std::string_view dos) {
  std::string out;
  out.reserve(dos.size());
  // The bytes below 0x80 are the same in both: they go across a run at a
  // time (every line of output comes this way).
  for (size_t i = 0; i < dos.size();) {
    size_t ascii = i;
    while (ascii < dos.size() && static_cast<unsigned char>(dos[ascii]) < 0x80) ++ascii;
    out.append(dos.data() + i, ascii - i);
    // Text that ends in an ASCII run has no high byte left to read at this index.
    if (ascii == dos.size()) break;
    append_utf8(&out, unicode_from_cp437(static_cast<unsigned char>(dos[ascii])));
    i = ascii + 1;
  }
  return out;
}

bool cp437_from_utf8(std::string_view utf8, std::string* out) {
  // Cleared before the input is read, so utf8 must not be a view of *out.
  out->clear();
  out->reserve(utf8.size());
  bool lossless = true;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const long cp = decode_utf8(utf8, &pos);
    const int byte = cp < 0 ? -1 : cp437_from_unicode(static_cast<char32_t>(cp));
    if (byte < 0) {
      // One '?' stands for each failed decode or absent glyph. A '?' already in the input looks
      // the same, so only the result tells them apart.
      out->push_back('?');
      lossless = false;
    } else {
      out->push_back(static_cast<char>(byte));
    }
  }
  return lossless;
}

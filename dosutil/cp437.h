// Code page 437 against Unicode and UTF-8, as pure tables. The control
// bytes 0x00-0x1F and 0x7F stay the ASCII controls they are in a text
// stream (a newline must stay a newline); 0x80-0xFF are the code page's
// glyphs. The mapping is one to one, so a name converted to the host and
// back is the same name: that is what lets a host name count as holding
// only DOS characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of a code page 437 byte.
char32_t unicode_from_cp437(unsigned char byte);
// The code page 437 byte of a code point, or -1 when the code page lacks it.
int cp437_from_unicode(char32_t code_point);

// UTF-8 text of code page 437 text.
std::string utf8_from_cp437(std::string_view dos);
// Code page 437 text of UTF-8 text. A character the code page lacks, and
// each byte of a sequence that is not valid UTF-8 (overlong forms and
// surrogates included), becomes '?' and makes the result false.
bool cp437_from_utf8(std::string_view utf8, std::string* out);

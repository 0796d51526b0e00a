// Text from a file, shown on a terminal: control bytes made visible as
// "cat -v" shows them, so that a line of a command or parameter file cannot
// send escape sequences (a title change, a cursor move, an OSC hyperlink)
// to the user's terminal.
#pragma once

#include <string>
#include <string_view>

// The text (code page 437) with every C0 control byte but the tab shown as
// "^" and a letter ("^[" for ESC) and DEL as "^?". Bytes from 0x80 are kept
// when keep_high is set (the host converts them to UTF-8 characters);
// otherwise 0x80-0x9F, which a terminal in such a locale may take as C1
// controls, are shown as "M-" and their low form ("M-^[" for 0x9B).
std::string visible_text(std::string_view text, bool keep_high);

// The About text, a resource compiled into the program from about.txt.
// The text ends at its first backslash, as the About box shows it.
#pragma once

extern const char* const kAboutResource;

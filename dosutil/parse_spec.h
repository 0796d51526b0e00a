// parse_spec turns a typed file or directory specification into a complete
// path (drive, colon, backslash, directory, name part) and a kind word that
// says what it names. Every program of the suite parses specifications only
// through here.
#pragma once

constexpr unsigned SPEC_ALL = 0x0100;      // every file of a directory
constexpr unsigned SPEC_PATTERN = 0x0200;  // a wildcard pattern other than *.*
constexpr unsigned SPEC_ROOT = 0x0400;     // the name part lies in a root directory
constexpr unsigned SPEC_MISSING = 0x0800;  // nothing of that name exists (stands alone)

// Writes the complete path into path (kPathBufferSize bytes) and the kind
// word into *kind; the low byte of the kind is the attribute byte of an
// existing item. Returns a pointer into path at the name part, or null on
// failure (invalid drive, ".." at a root, or a result longer than kPathMax),
// with path empty and *kind 0. A null spec is the empty string.
char* parse_spec(const char* spec, char* path, unsigned* kind);

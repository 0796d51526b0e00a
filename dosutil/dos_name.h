// The rules of DOS names and paths, as pure functions on code page 437
// text: which names are valid 8.3 names, upper and lower case, the matching
// of DOS wildcards by name and extension field, the truncation DOS applies
// to a name a program gives, the reduction of a path to its drive-relative
// form, and the VFAT-style short alias of a host name that is no 8.3 name.
// Nothing here touches a disc, so every rule is tested as a table.
#pragma once

#include <string>
#include <string_view>

// Case in code page 437: A-Z, and the eight accented letters the code page
// has in both cases (u-umlaut and U-umlaut, and so on). Every other byte is
// its own upper and lower case, so folding never merges two names that
// differ in a letter without a case partner.
unsigned char dos_upper_char(unsigned char c);
unsigned char dos_lower_char(unsigned char c);
std::string dos_upper(std::string_view text);
std::string dos_lower(std::string_view text);

// True for a byte DOS does not allow in a name field: control bytes, DEL,
// the blank, the dot (it separates the fields) and " * + , / : ; < = > ? [ \ ] |.
bool dos_char_forbidden(unsigned char c);
// True when name is a valid 8.3 name in either case: 1-8 allowed bytes,
// optionally a dot and 1-3 allowed bytes. "." and ".." are not names.
bool dos_name_valid(std::string_view name);
// True when text holds '*' or '?'.
bool dos_has_wild(std::string_view text);

// DOS wildcard matching by field: name and extension are matched apart,
// '*' matches the rest of its field, '?' matches any one byte or nothing at
// the end of its field, other bytes match without regard to case. "*.*"
// matches every name, with or without an extension. "." and ".." are names
// without an extension.
bool dos_wild_match(std::string_view pattern, std::string_view name);

// A name component as a program gave it, made into the 8.3 name DOS would
// use: upper case, the name field cut to 8 bytes and the extension to 3 (a
// trailing dot means no extension). With allow_wild, '*' and '?' are kept.
// Returns false when the component has a forbidden byte or a second dot.
bool dos_component(std::string_view given, bool allow_wild, std::string* out);

// Reduces a path (the part after any "x:") against the drive's current
// directory (cwd: "WORK\SUB", empty at the root) to the drive-relative form
// "\WORK\SUB\FILE.TXT" ("\" for the root). '\' and '/' separate; "." is
// dropped; ".." goes up and stays at the root; a trailing separator is
// ignored; each component is made 8.3 by dos_component, with wildcards
// allowed in the last one only when wild_last. Returns 0, or 3 (a bad
// directory component, an empty component as in "a\\b", a result longer
// than a complete path may be) or 2 (a bad last component).
int normalize_dos_path(std::string_view path, std::string_view cwd, bool wild_last,
                       std::string* out);

// The DOS name a host entry shows under without an alias: its name in code
// page 437 (lossless: every character was in the code page) in upper case,
// when that is a valid 8.3 name. Returns false when the entry needs an
// alias (whether a case twin also needs one is for the directory to say).
bool dos_name_from_host(std::string_view cp437_name, bool lossless, std::string* dos_name);

// The two fields a VFAT-style alias is made of.
struct AliasBasis {
  std::string base;  // up to 8 bytes
  std::string ext;   // up to 3 bytes
};
// The alias basis of a host name already converted to code page 437 (a
// character the code page lacks is '?' there): upper case, blanks and
// leading dots dropped, a forbidden byte made '_', the base from the text
// before the last dot (dots dropped), the extension from the text after it.
// An empty base becomes "_".
AliasBasis alias_basis(std::string_view cp437_name);
// "BASE~N.EXT" with the base cut so that base and "~N" fit 8 bytes. n >= 1.
std::string alias_name(const AliasBasis& basis, int n);

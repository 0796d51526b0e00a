/*
 * Keeps the rules for 8.3 names in code page 437: checking and upper-casing them, matching them
 * against wildcards, joining them into full paths and deriving numbered aliases. Two tables
 * indexed by byte, one for case and one for forbidden bytes, are built at compile time and never
 * change, so the functions share no mutable state. A path goes through normalize_dos_path, which
 * hands its components to dos_component; there a long field is cut to length, whereas
 * dos_name_valid and dos_name_from_host refuse it. An alias takes two steps: alias_basis reduces
 * the name once, then alias_name fits a number into the result.
 */
#include "dosutil/dos_name.h"

#include <algorithm>
#include <cstdio>

#include "dosutil/dos_types.h"

namespace {

// The case pairs of code page 437 beyond ASCII: lower, upper.
constexpr unsigned char kCasePairs[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};

// The case of every byte, looked up: names are upper-cased at every call
// that takes a path.
struct CaseTables {
  unsigned char upper[256];
  unsigned char lower[256];
};

constexpr CaseTables make_case_tables() {
  CaseTables t{};
  for (int c = 0; c < 256; ++c) {
    // Every byte starts as its own counterpart, so digits, signs and letters without a pair in
    // kCasePairs pass through both tables unchanged.
    t.upper[c] = t.lower[c] = static_cast<unsigned char>(c);
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    t.upper[c] = static_cast<unsigned char>(c - 'a' + 'A');
    t.lower[c - 'a' + 'A'] = static_cast<unsigned char>(c);
  }
  for (const auto& pair : kCasePairs) {
    t.upper[pair[0]] = pair[1];
    t.lower[pair[1]] = pair[0];
  }
  return t;
}

constexpr CaseTables kCase = make_case_tables();

bool is_wild(unsigned char c) {
  return c == '*' || c == '?';
}

// Splits an 8.3 name into its fields; "." and ".." have no extension.
void split_fields(std::string_view name, std::string_view* base, std::string_view* ext) {
  // Cutting at the first dot would leave these two with an empty base; kept whole, they still
  // match a pattern such as "*.*".
  if (name == "." || name == "..") {
    *base = name;
    *ext = {};
    return;
  }
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    *base = name;
    *ext = {};
  } else {
    *base = name.substr(0, dot);
    *ext = name.substr(dot + 1);
  }
}

// Walks the pattern with i and the field with j, ignoring case. "AB?" matches "AB" and "ABC" but
// not "ABCD", where j stops at 3 of 4 bytes.
bool match_field(std::string_view pattern, std::string_view field) {
  size_t j = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const unsigned char p = static_cast<unsigned char>(pattern[i]);
    // Whatever follows a '*' in the same field is ignored: "A*B" matches "AXC".
    if (p == '*') return true;
    if (p == '?') {
      if (j < field.size()) ++j;  // at the end of the field '?' matches nothing
      continue;
    }
    if (j >= field.size()) return false;
    if (dos_upper_char(p) != dos_upper_char(static_cast<unsigned char>(field[j]))) return false;
    ++j;
  }
  return j == field.size();
}

bool field_ok(std::string_view field, bool allow_wild) {
  for (unsigned char c : field) {
    if (allow_wild && is_wild(c)) continue;
    if (dos_char_forbidden(c)) return false;
  }
  return true;
}

// Bytes the alias turns into '_' (VFAT's list, with the conversion's '?').
bool alias_forbidden(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '"' || c == '*' || c == '+' || c == ',' || c == '/' ||
         c == ':' || c == ';' || c == '<' || c == '=' || c == '>' || c == '?' || c == '[' ||
         c == '\\' || c == ']' || c == '|';
}

}  // namespace

unsigned char dos_upper_char(unsigned char c) {
  return kCase.upper[c];
}

unsigned char dos_lower_char(unsigned char c) {
  return kCase.lower[c];
}

std::string dos_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(dos_upper_char(static_cast<unsigned char>(c)));
  return out;
}

std::string dos_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(dos_lower_char(static_cast<unsigned char>(c)));
  return out;
}

namespace {

// The dot is refused because callers test fields already split at one, so a second dot in a name
// fails here. Space is refused too, while bytes from 0x80 up pass.
constexpr bool forbidden_in_name(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '"':
    case '*':
    case '+':
    case ',':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

struct ForbiddenTable {
  bool forbidden[256];
};

constexpr ForbiddenTable make_forbidden_table() {
  ForbiddenTable t{};
  for (int c = 0; c < 256; ++c) t.forbidden[c] = forbidden_in_name(static_cast<unsigned char>(c));
  return t;
}

constexpr ForbiddenTable kForbidden = make_forbidden_table();

}  // namespace

bool dos_char_forbidden(unsigned char c) {
  return kForbidden.forbidden[c];
}

// Lower-case letters pass, since only length, shape and forbidden bytes are tested. "A.B.C" splits
// into "A" and "B.C" and fails on the dot left in the extension.
bool dos_name_valid(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  std::string_view base, ext;
  split_fields(name, &base, &ext);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (name.find('.') != std::string_view::npos && ext.empty()) return false;  // "NAME."
  return field_ok(base, false) && field_ok(ext, false);
}

bool dos_has_wild(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool dos_wild_match(std::string_view pattern, std::string_view name) {
  std::string_view pbase, pext, nbase, next;
  if (pattern == "." || pattern == "..") return pattern == name;
  const size_t dot = pattern.find('.');
  // Without a dot the extension pattern stays empty and matches only an empty extension: "*" finds
  // "README" but not "README.TXT", while "*.*" finds both.
  if (dot == std::string_view::npos) {
    pbase = pattern;
  } else {
    pbase = pattern.substr(0, dot);
    pext = pattern.substr(dot + 1);
  }
  split_fields(name, &nbase, &next);
  return match_field(pbase, nbase) && match_field(pext, next);
}

bool dos_component(std::string_view given, bool allow_wild, std::string* out) {
  const size_t dot = given.find('.');
  std::string_view base = given, ext;
  if (dot != std::string_view::npos) {
    base = given.substr(0, dot);
    ext = given.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return false;
  }
  if (base.empty()) return false;
  // Tested before the cut below, so a forbidden byte beyond the eighth place still fails the whole
  // component.
  if (!field_ok(base, allow_wild) || !field_ok(ext, allow_wild)) return false;
  // Fields that are too long are shortened, not refused: "longfilename.text" becomes
  // "LONGFILE.TEX". A trailing dot leaves an empty extension and is dropped, so "NAME." gives
  // "NAME".
  std::string name = dos_upper(base.substr(0, 8));
  if (!ext.empty()) {
    name += '.';
    name += dos_upper(ext.substr(0, 3));
  }
  *out = std::move(name);
  return true;
}

// Returns 0 or a DOS error number, and writes *out only on success. cwd is expected without its
// leading backslash, which is added here, and is taken as already normalized.
int normalize_dos_path(std::string_view path, std::string_view cwd, bool wild_last,
                       std::string* out) {
  std::string result;  // "\A\B" form, empty meaning the root
  const bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  if (absolute) {
    path.remove_prefix(1);
  } else if (!cwd.empty()) {
    result = "\\";
    result += cwd;
  }
  // Each component is taken in turn; the last one may hold wildcards.
  while (!path.empty()) {
    const size_t sep = path.find_first_of("\\/");
    const std::string_view part = path.substr(0, sep);
    // One trailing separator still leaves its component the last one, which decides both whether
    // wildcards are allowed and which error a bad name gives.
    const bool last = sep == std::string_view::npos || sep + 1 == path.size();
    path = sep == std::string_view::npos ? std::string_view{} : path.substr(sep + 1);
    // Two separators in a row, or a second one at the start, give an empty component.
    if (part.empty()) return kErrPathNotFound;
    if (part == ".") continue;
    if (part == "..") {
      // Cuts the last component with its backslash: "\A\B" becomes "\A", and "\A" becomes empty,
      // the root. At the root there is nothing to cut, so ".." stays there.
      const size_t up = result.rfind('\\');
      result.resize(up == std::string::npos ? 0 : up);
      continue;
    }
    std::string name;
    if (!dos_component(part, last && wild_last, &name)) {
      return last ? kErrFileNotFound : kErrPathNotFound;
    }
    result += '\\';
    result += name;
    // Checked after each component, so a later ".." cannot rescue a path that was too long on the
    // way.
    if (result.size() > static_cast<size_t>(kPathMax - 2)) return kErrPathNotFound;
  }
  if (result.empty()) result = "\\";
  *out = std::move(result);
  return 0;
}

bool dos_name_from_host(std::string_view cp437_name, bool lossless, std::string* dos_name) {
  // dos_name_valid and dos_upper in one pass: every name of every listing
  // comes this way.
  const size_t n = cp437_name.size();
  // The limit of 12 (8 + dot + 3) also keeps the writes to upper[] below in bounds.
  if (!lossless || n == 0 || n > 12) return false;
  char upper[12];
  // A value of n means no dot so far; a second dot falls through to the forbidden table and is
  // refused.
  size_t dot = n;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(cp437_name[i]);
    if (c == '.' && dot == n) {
      dot = i;
      upper[i] = '.';
      continue;
    }
    if (kForbidden.forbidden[c]) return false;
    upper[i] = static_cast<char>(kCase.upper[c]);
  }
  // 1 to 8 bytes, then none or a dot and 1 to 3 more.
  if (dot == 0 || dot > 8 || (dot < n && (n - dot - 1 == 0 || n - dot - 1 > 3))) return false;
  dos_name->assign(upper, n);
  return true;
}

AliasBasis alias_basis(std::string_view cp437_name) {
  std::string stripped;
  for (unsigned char c : cp437_name) {
    if (c == ' ') continue;
    // Leading dots are dropped, so ".profile" yields the base "PROFILE" and no extension.
    if (c == '.' && stripped.empty()) continue;
    stripped += static_cast<char>(dos_upper_char(c));
  }
  AliasBasis basis;
  // The last dot starts the extension and earlier ones vanish from the base: "archive.tar.gz"
  // gives "ARCHIVET" and "GZ".
  const size_t dot = stripped.rfind('.');
  const std::string_view all = stripped;
  const std::string_view before = dot == std::string::npos ? all : all.substr(0, dot);
  const std::string_view after =
      dot == std::string::npos ? std::string_view{} : all.substr(dot + 1);
  for (unsigned char c : before) {
    if (basis.base.size() == 8) break;
    if (c == '.') continue;
    basis.base += alias_forbidden(c) ? '_' : static_cast<char>(c);
  }
  for (unsigned char c : after) {
    if (basis.ext.size() == 3) break;
    basis.ext += alias_forbidden(c) ? '_' : static_cast<char>(c);
  }
  // Reached when the name held nothing but spaces and dots.
  if (basis.base.empty()) basis.base.push_back('_');
  return basis;
}

std::string alias_name(const AliasBasis& basis, int n) {
  char suffix[16];
  const int suffix_len = std::snprintf(suffix, sizeof suffix, "~%d", n);
  // The base gives way to the number: "LONGFILE" becomes "LONGFI~1" for 1 and "LONG~123" for 123.
  // Base and suffix together fill at most eight bytes up to 999999. At least one byte of the base
  // is kept, which also stops the unsigned subtraction from wrapping.
  const size_t room = suffix_len >= 8 ? 1 : 8 - static_cast<size_t>(suffix_len);
  std::string name;
  name.reserve(16);
  name.append(basis.base, 0, std::min(room, basis.base.size()));
  name.append(suffix);
  if (!basis.ext.empty()) {
    name.push_back('.');
    name.append(basis.ext);
  }
  return name;
}

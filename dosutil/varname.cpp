#include "dosutil/varname.h"

namespace {

constexpr char kFormatError[] = "Illegal format for variable filename\n";
constexpr char kRangeError[] = "Variable filename range must increase\n";
constexpr char kTooManyParts[] = "Too many variable parts to file name\n";
constexpr char kSystemError[] = "System error\n";

constexpr int kNameSize = kVarNameMax;  // the name with its NUL
constexpr int kMaxParts = 10;

// One variable part: where its list begins, where its current element ends
// (both in the caller's specification) and which name character it sets.
struct Part {
  const unsigned char* first = nullptr;
  const unsigned char* current_end = nullptr;
  int name_pos = 0;
};

// The one expansion in progress.
struct Expansion {
  char name[kNameSize] = {};
  int part_count = 0;
  Part parts[kMaxParts];
};

Expansion state;

// The end of the element that starts at p: the range end when "-" follows.
const unsigned char* element_end(const unsigned char* p) {
  return p[1] == '-' ? p + 2 : p;
}

bool is_separator(unsigned char c) {
  return c == '/' || c == '\\' || c == ':';
}

char* first_name(const char* spec, const char** note) {
  state.part_count = 0;  // a first call discards the earlier expansion, even when it fails
  *note = kFormatError;
  const auto* text = reinterpret_cast<const unsigned char*>(spec != nullptr ? spec : "");
  int length = 0;
  auto append = [&length](unsigned char ch) {
    if (length >= kNameSize) return false;
    state.name[length++] = static_cast<char>(ch);
    return true;
  };

  bool inside = false;
  int parts = 0;
  unsigned char start = 0;  // first character of the open element, 0 when none
  unsigned char end = 0;    // its range end, 0 when not given
  bool pending_dash = false;
  bool later_element = false;
  bool empty_list = true;
  bool separator_after_part = false;

  for (const unsigned char* p = text;; ++p) {
    const unsigned char ch = *p;
    if (!inside) {
      if (ch == '[') {
        if (parts == kMaxParts) {
          *note = kTooManyParts;
          return nullptr;
        }
        inside = true;
        start = end = 0;
        pending_dash = later_element = false;
        empty_list = true;
        continue;
      }
      // A name too long for the buffer is a format the expansion cannot hold.
      if (!append(ch)) return nullptr;
      if (parts > 0 && is_separator(ch)) separator_after_part = true;
      if (ch == '\0') break;
      continue;
    }
    if (ch == '\0') return nullptr;  // the brackets were never closed
    if (ch == ']') {
      if (pending_dash) return nullptr;
      if (!empty_list) ++parts;
      inside = false;
    } else if (start == 0) {
      if (ch == ',') continue;
      start = ch;
      empty_list = false;
      if (!later_element) {
        Part& part = state.parts[parts];
        part.first = p;
        part.current_end = p;
        part.name_pos = length;
        if (!append(ch)) return nullptr;
      }
    } else if (end == 0) {
      if (pending_dash) {
        // A "," always separates, so it cannot end a range.
        if (ch == ',') return nullptr;
        if (ch < start) {
          *note = kRangeError;
          return nullptr;
        }
        end = ch;
        pending_dash = false;
        if (!later_element) state.parts[parts].current_end = p;
      } else if (ch == '-') {
        pending_dash = true;
      } else if (ch == ',') {
        start = 0;
        later_element = true;
      } else {
        return nullptr;  // two characters that are not a range
      }
    } else {
      if (ch != ',') return nullptr;
      start = end = 0;
      later_element = true;
    }
  }

  state.part_count = parts;
  *note = separator_after_part ? nullptr : (parts > 0 ? "y" : "n");
  return state.name;
}

char* next_name(const char** note) {
  if (state.part_count == 0) {
    *note = nullptr;
    return nullptr;
  }
  *note = kSystemError;
  int i = 0;
  while (i < state.part_count) {
    Part& part = state.parts[i];
    auto& shown = reinterpret_cast<unsigned char&>(state.name[part.name_pos]);
    const unsigned char element_last = *part.current_end;
    if (shown > element_last) return nullptr;  // the text changed under the expansion
    if (shown != element_last) {
      ++shown;
      break;
    }
    const unsigned char* q = part.current_end + 1;
    if (*q == ',') {
      while (*q == ',') ++q;
      if (*q != ']') {
        const unsigned char* last = element_end(q);
        if (*q == '\0' || *last == '\0' || *last < *q) return nullptr;
        shown = *q;
        part.current_end = last;
        break;
      }
    }
    if (*q != ']') return nullptr;
    // This part's list is used up: it starts again and carries into the next.
    shown = *part.first;
    part.current_end = element_end(part.first);
    ++i;
  }
  if (i == state.part_count) {
    *note = nullptr;
    return nullptr;
  }
  *note = "y";
  return state.name;
}

}  // namespace

char* expand_varname(const char* spec, int first, const char** note) {
  return first != 0 ? first_name(spec, note) : next_name(note);
}

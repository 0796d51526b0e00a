// Feeds arbitrary specifications to expand_varname and walks the names
// they stand for, checking what every caller relies on: a name always fits
// its buffer, the notes are the documented ones, and a walk ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dosutil/varname.h"

namespace {

bool known_first_note(const char* note, bool ok) {
  if (note == nullptr) return ok;
  const std::string n = note;
  if (ok) return n == "y" || n == "n";
  return n == "Illegal format for variable filename\n" ||
         n == "Variable filename range must increase\n" ||
         n == "Too many variable parts to file name\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string spec(reinterpret_cast<const char*>(data), size);  // stops at a NUL
  const char* note = nullptr;
  char* name = expand_varname(spec.c_str(), 1, &note);
  if (!known_first_note(note, name != nullptr)) std::abort();
  if (name == nullptr) return 0;
  const char* buffer = name;
  const std::string first = name;
  if (first.size() > 255) std::abort();
  // Walk a bounded number of names; each must differ from the first only
  // where a variable part stands, so its length never changes.
  for (int i = 0; i < 5000; ++i) {
    name = expand_varname(nullptr, 0, &note);
    if (name == nullptr) {
      if (note != nullptr) std::abort();  // the text never changed here
      // A finished walk leaves the first name in the buffer again.
      if (first != buffer) std::abort();
      break;
    }
    if (note == nullptr || std::strcmp(note, "y") != 0) std::abort();
    if (std::strlen(name) != first.size()) std::abort();
  }
  return 0;
}

#include "wtarnel/dir_lists.h"

#include <algorithm>

#include "dosutil/dos_name.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_types.h"

namespace {

// Files as the listing message's attribute word 0x0027 takes them:
// read-only, hidden, system, archive and ordinary files, no directories.
constexpr int kFileMask = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// The names of the current directory that dos_find delivers for the mask
// and that keep accepts.
template <typename Keep>
std::vector<std::string> find_names(int mask, Keep keep) {
  std::vector<std::string> names;
  SearchBlock block;
  char name[13];
  uint16_t date;
  uint16_t time;
  uint32_t size;
  int attr;
  for (int rc = dos_find("*.*", mask, name, &date, &time, &size, &attr, &block); rc == 0;
       rc = dos_find(nullptr, mask, name, &date, &time, &size, &attr, &block)) {
    if (keep(name, attr)) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string drive_entry(char letter) {
  return std::string("[-") + static_cast<char>(letter | 0x20) + "-]";
}

std::vector<std::string> list_drives() {
  std::vector<std::string> drives;
  char buffer[kCwdBufferSize];
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    // An unmapped letter is an invalid drive (15); every other answer,
    // a missing disc included, is a drive of the table.
    if (dos_getcwd(letter, buffer) != kErrInvalidDrive) drives.push_back(drive_entry(letter));
  }
  return drives;
}

std::vector<std::string> list_directories() {
  std::vector<std::string> names = find_names(kAttrDirectory, [](const char* name, int attr) {
    return (attr & kAttrDirectory) && std::string_view(name) != ".";
  });
  // ".." sorts first by itself; the brackets go on after sorting so that
  // "AB" stays before "ABC".
  for (std::string& n : names) n = "[" + n + "]";
  return names;
}

std::vector<std::string> list_files() {
  return find_names(kFileMask, [](const char*, int attr) { return !(attr & kAttrDirectory); });
}

std::string current_directory() {
  char buffer[kCwdBufferSize];
  dos_getcwd(0, buffer);
  return dos_upper(buffer);
}

char drive_of_entry(const std::string& entry) {
  if (entry.size() != 5 || entry.compare(0, 2, "[-") != 0 || entry.compare(3, 2, "-]") != 0)
    return 0;
  const char letter = static_cast<char>(entry[2] | 0x20);
  return letter >= 'a' && letter <= 'z' ? letter : 0;
}

std::string directory_of_entry(const std::string& entry) {
  if (entry.size() < 3 || entry.front() != '[' || entry.back() != ']') return {};
  return entry.substr(1, entry.size() - 2);
}

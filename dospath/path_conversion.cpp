#include "dospath/path_conversion.h"

#include "dosutil/dos_name.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_types.h"
#include "dosutil/host_cwd_posix.h"
#include "dosutil/host_text.h"

namespace {

constexpr int kEveryEntry = kAttrHidden | kAttrSystem | kAttrDirectory;
constexpr char kNoCurrentDirectory[] =
    "the working directory is on no DOS drive, so drive C: has no current directory";

// "c:\" for the root of drive c, "c:\A\B" below it.
std::string dos_join(char letter, const std::vector<std::string>& names) {
  std::string path = std::string(1, letter) + ":";
  if (names.empty()) return path + "\\";
  for (const std::string& n : names) path += "\\" + n;
  return path;
}

std::string quoted(std::string_view host_text) {
  std::string text;
  text.reserve(host_text.size() + 2);
  text.push_back('"');
  text.append(host_text);
  text.push_back('"');
  return text;
}

// The DOS name in directory dir (a DOS path) of the entry whose host name
// is host_name: 0 with *name and *attr, or 2 when the directory has no such
// entry, 3 when the directory cannot be searched.
int find_host_entry(const std::string& dir, const std::string& host_name, std::string* name,
                    int* attr) {
  const std::string prefix = dir.back() == '\\' ? dir : dir + "\\";
  // A name that is its own DOS name is looked up directly; every other one
  // (an alias, a case twin) by going through the directory.
  bool plain = true;
  for (const unsigned char c : host_name) plain = plain && c > 0x20 && c < 0x7F;
  if (plain && dos_name_valid(host_name)) {
    const std::string upper = dos_upper(host_name);
    HostMeta meta;
    if (dos_host_meta((prefix + upper).c_str(), &meta) == 0 && meta.host_name == host_name) {
      const int a = dos_getattr((prefix + upper).c_str());
      if (a >= 0) {
        *name = upper;
        *attr = a;
        return 0;
      }
    }
  }
  SearchBlock block;
  char found[13];
  int found_attr = 0;
  int rc = dos_find((prefix + "*.*").c_str(), kEveryEntry, found, nullptr, nullptr, nullptr,
                    &found_attr, &block);
  if (rc == kErrFileNotFound || rc == kErrNoMoreFiles) return kErrFileNotFound;
  if (rc != 0) return kErrPathNotFound;
  for (; rc == 0;
       rc = dos_find(nullptr, 0, found, nullptr, nullptr, nullptr, &found_attr, &block)) {
    const std::string n = found;
    if (n == "." || n == "..") continue;
    HostMeta meta;
    if (dos_host_meta((prefix + n).c_str(), &meta) == 0 && meta.known &&
        meta.host_name == host_name) {
      *name = n;
      *attr = found_attr;
      return 0;
    }
  }
  return kErrFileNotFound;
}

// The host root of each drive that has one, with its components.
struct DriveRoot {
  char letter = 0;
  std::vector<std::string> components;
};

std::vector<DriveRoot> drive_roots() {
  std::vector<DriveRoot> roots;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const std::string root = dos_host_path((std::string(1, letter) + ":\\").c_str());
    if (root.empty() || root[0] != '/') continue;
    roots.push_back({letter, host_components("/", root)});
  }
  return roots;
}

// The drive whose root is the longest prefix of comps that has no ".." in
// it (the lowest letter among equal roots, as the start drive is chosen):
// the index into roots, or -1.
int drive_of(const std::vector<DriveRoot>& roots, const std::vector<std::string>& comps) {
  int best = -1;
  for (size_t i = 0; i < roots.size(); ++i) {
    const std::vector<std::string>& r = roots[i].components;
    if (r.size() > comps.size()) continue;
    bool prefix = true;
    for (size_t k = 0; k < r.size() && prefix; ++k) prefix = comps[k] == r[k] && comps[k] != "..";
    if (prefix && (best < 0 || r.size() > roots[best].components.size())) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

// What is wrong with the disc of a removable drive, for the DOS errors that
// say so: true with *why set, false for any other error.
bool disc_error(int err, std::string* why) {
  if (err == kErrNotReady) {
    *why = "no disc in the drive";
  } else if (err == kErrGeneralFailure) {
    *why = "the disc in the drive is not formatted";
  } else {
    return false;
  }
  return true;
}

// True when a DOS path needs the current directory of drive C: while the
// working directory lies on no drive, so that there is none: such a path
// names nothing, never the root.
bool needs_missing_cwd(const std::string& path) {
  const bool lettered = path.size() >= 2 && path[1] == ':';
  if (lettered && (path[0] | 0x20) != 'c') return false;
  const std::string rest = lettered ? path.substr(2) : path;
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) return false;
  std::string cwd_dos, why;
  const std::string cwd = host_working_directory();
  return cwd.empty() || dos_path_of_host(cwd, &cwd_dos, &why) != 0 || cwd_dos[0] != 'c';
}

}  // namespace

std::vector<std::string> host_components(std::string_view cwd, std::string_view path) {
  std::vector<std::string> comps;
  auto add = [&comps](std::string_view text) {
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t end = text.find('/', pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view part = text.substr(pos, end - pos);
      if (!part.empty() && part != ".") comps.emplace_back(part);
      pos = end + 1;
    }
  };
  if (path.empty() || path[0] != '/') add(cwd);
  add(path);
  return comps;
}

int dos_path_of_host(std::string_view host_path, std::string* dos_path, std::string* why) {
  std::string cwd;
  if (host_path.empty()) {
    *why = "an empty path names nothing";
    return 1;
  }
  if (host_path[0] != '/') {
    cwd = host_working_directory();
    if (cwd.empty()) {
      *why = "the working directory cannot be read";
      return 1;
    }
  }
  std::vector<std::string> comps = host_components(cwd, host_path);
  const std::vector<DriveRoot> roots = drive_roots();
  for (;;) {
    const int d = drive_of(roots, comps);
    if (d < 0) {
      *why = "on no DOS drive (no DOSDRIVE_ names a directory that holds it)";
      return 1;
    }
    const DriveRoot& root = roots[d];
    std::vector<std::string> names;
    size_t i = root.components.size();
    bool left_root = false;
    for (; i < comps.size(); ++i) {
      const std::string& comp = comps[i];
      if (comp == "..") {
        if (names.empty()) {
          left_root = true;
          break;
        }
        names.pop_back();
        continue;
      }
      const std::string dir = dos_join(root.letter, names);
      std::string name;
      int attr = 0;
      const int rc = find_host_entry(dir, comp, &name, &attr);
      if (rc != 0) {
        *why =
            quoted(comp) + (rc == kErrFileNotFound
                                ? " is no entry of " + host_from_cp437(dos_lower(dir)) +
                                      " (it is missing, or a link, a device or a pipe, "
                                      "which DOS has none of)"
                                : ": " + host_from_cp437(dos_lower(dir)) + " cannot be searched");
        return 1;
      }
      const bool last = i + 1 == comps.size();
      if (!last && !(attr & kAttrDirectory)) {
        *why = quoted(comp) + " is not a directory";
        return 1;
      }
      names.push_back(name);
    }
    if (!left_root) {
      *dos_path = dos_lower(dos_join(root.letter, names));
      return 0;
    }
    // ".." at a drive's root leaves the drive: the root's own components
    // are real directories, so the walk goes on from its parent, on
    // whichever drive holds that.
    std::vector<std::string> rest(root.components.begin(), root.components.end());
    if (!rest.empty()) rest.pop_back();
    rest.insert(rest.end(), comps.begin() + static_cast<std::ptrdiff_t>(i) + 1, comps.end());
    comps = std::move(rest);
  }
}

int host_path_of_dos(std::string_view dos_path, std::string* host_path, std::string* why) {
  const std::string path(dos_path);
  if (dos_has_wild(path)) {
    *why = "a wildcard names no single path";
    return 1;
  }
  if (needs_missing_cwd(path)) {
    *why = kNoCurrentDirectory;
    return 1;
  }
  if (dos_getattr(path.c_str()) < 0) {
    const int err = dos_last_error();
    if (err == kErrInvalidDrive) {
      *why = "no such drive (no DOSDRIVE_ variable maps it)";
    } else if (err == kErrFileNotFound || err == kErrPathNotFound) {
      // The root of a drive has no attributes to read, yet exists.
      if (!dos_host_path(path.c_str()).empty()) {
        SearchBlock block;
        char name[13];
        const std::string spec = path + (path.back() == '\\' || path.back() == ':' ? "" : "\\");
        const int rc = dos_find((spec + "*.*").c_str(), kEveryEntry, name, nullptr, nullptr,
                                nullptr, nullptr, &block);
        if (rc == 0 || rc == kErrFileNotFound || rc == kErrNoMoreFiles) {
          *host_path = dos_host_path(path.c_str());
          return 0;
        }
      }
      *why = "no such file or directory";
    } else if (!disc_error(err, why)) {
      *why = "cannot be reached (DOS error " + std::to_string(err) + ")";
    }
    return 1;
  }
  *host_path = dos_host_path(path.c_str());
  if (host_path->empty()) {
    *why = "its drive has no host path (a disc image)";
    return 1;
  }
  return 0;
}

int list_dos_dir(std::string_view dos_dir, std::vector<ListedName>* names, std::string* why) {
  std::string dir(dos_dir);
  if (dos_has_wild(dir)) {
    *why = "a wildcard names no single directory";
    return 1;
  }
  if (needs_missing_cwd(dir)) {
    *why = kNoCurrentDirectory;
    return 1;
  }
  const bool bare = dir.empty() || dir.back() == '\\' || dir.back() == '/' || dir.back() == ':';
  const std::string prefix = bare ? dir : dir + "\\";
  const int attr = dos_getattr(dir.c_str());
  if (attr >= 0 && !(attr & kAttrDirectory)) {
    *why = "not a directory";
    return 1;
  }
  if (attr < 0 && dos_last_error() == kErrInvalidDrive) {
    *why = "no such drive (no DOSDRIVE_ variable maps it)";
    return 1;
  }
  if (attr < 0 && disc_error(dos_last_error(), why)) return 1;
  SearchBlock block;
  char found[13];
  int found_attr = 0;
  int rc = dos_find((prefix + "*.*").c_str(), kEveryEntry, found, nullptr, nullptr, nullptr,
                    &found_attr, &block);
  if (disc_error(rc, why)) return 1;
  if (rc == kErrPathNotFound || rc == kErrInvalidDrive) {
    *why = "no such directory";
    return 1;
  }
  if (rc == kErrAccessDenied) {
    *why = "cannot be read";
    return 1;
  }
  for (; rc == 0;
       rc = dos_find(nullptr, 0, found, nullptr, nullptr, nullptr, &found_attr, &block)) {
    const std::string n = found;
    if (n == "." || n == "..") continue;
    ListedName listed;
    listed.dos = dos_lower(n);
    listed.directory = (found_attr & kAttrDirectory) != 0;
    HostMeta meta;
    listed.host = dos_host_meta((prefix + n).c_str(), &meta) == 0 && meta.known
                      ? meta.host_name
                      : host_from_cp437(listed.dos);
    names->push_back(std::move(listed));
  }
  return 0;
}

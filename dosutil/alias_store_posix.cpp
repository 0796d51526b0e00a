/*
 * Keeps one text file of aliases per directory and replaces it as a whole. Storing first reads the
 * old file back through the loading function, merges the new aliases in and renames a finished
 * temporary over the old file, so a reader finds either the old content or the new. A store that
 * cannot be opened gives an empty map or false.
 */
#include "dosutil/alias_store_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "dosutil/dos_name.h"
#include "dosutil/host_fs_posix.h"

namespace {

// 4 MiB (4194304 bytes), the most that is accepted from one file.
constexpr size_t kMaxStoreBytes = 4 << 20;

std::string store_dir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  // A relative path is passed over, as it would make the store depend on the working directory.
  // When HOME is no help either, the empty result tells the callers that there is no store.
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = std::string(home) + "/.local/state";
  }
  return base + "/dosutil/aliases";
}

std::string file_name(dev_t dev, ino_t ino) {
  return std::to_string(static_cast<unsigned long long>(dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(ino));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string format_alias_lines(const std::map<std::string, std::string>& aliases) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const auto& [host, alias] : aliases) {
    out += alias;
    out += ' ';
    // The bytes are taken as unsigned, since a negative one would index outside kHex. In
    // hexadecimal a blank or newline in a name cannot break the line: "My A" becomes 4d792041.
    for (unsigned char c : host) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    out += '\n';
  }
  return out;
}

std::map<std::string, std::string> parse_alias_lines(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string alias(line.substr(0, blank));
    const std::string_view hex = line.substr(blank + 1);
    // A malformed line is skipped alone; the lines after it still count.
    if (!dos_name_valid(alias) || hex.empty() || hex.size() % 2 != 0) continue;
    std::string host;
    bool ok = true;
    for (size_t i = 0; i < hex.size() && ok; i += 2) {
      const int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
      ok = hi >= 0 && lo >= 0 && (hi | lo) != 0;  // no NUL in a host name
      host += static_cast<char>(hi * 16 + lo);
    }
    if (ok && host.find('/') == std::string::npos) out[host] = alias;
  }
  return out;
}

std::map<std::string, std::string> load_stored_aliases(dev_t dev, ino_t ino) {
  const std::string dir = store_dir();
  if (dir.empty()) return {};
  Fd store;
  if (open_safe_dir_path(dir, false, &store) != 0) return {};
  Fd file;
  struct stat st;
  if (open_file_at(store.get(), file_name(dev, ino), O_RDONLY, &file, &st) != 0) return {};
  // Group and others may have no rights at all: mode 0600 passes, 0644 does not.
  if (st.st_uid != geteuid() || (st.st_mode & 077) || st.st_size > static_cast<off_t>(kMaxStoreBytes)) {
    return {};
  }
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(file.get(), buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
    // Checked again while reading, because the file can grow after its size was taken.
    if (text.size() > kMaxStoreBytes) return {};
  }
  return parse_alias_lines(text);
}

bool store_aliases(dev_t dev, ino_t ino, const std::map<std::string, std::string>& aliases,
                   const std::set<std::string>& keep) {
  const std::string dir = store_dir();
  if (dir.empty()) return false;
  Fd store;
  if (open_safe_dir_path(dir, true, &store) != 0) return false;
  std::map<std::string, std::string> all;
  for (const auto& [host, alias] : load_stored_aliases(dev, ino)) {
    if (keep.count(host) != 0) all[host] = alias;
  }
  // Added after the old ones, so a new alias replaces the old one of the same host name.
  for (const auto& [host, alias] : aliases) all[host] = alias;
  const std::string name = file_name(dev, ino);
  const std::string temp = "." + name + "." + std::to_string(getpid()) + ".tmp";
  const int fd =
      openat(store.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  Fd file(fd);
  const std::string text = format_alias_lines(all);
  // A short write counts as a failure, so a cut-off file never replaces the old one.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The data goes to disk before the rename gives it the final name.
  ok = ok && fsync(fd) == 0;
  file = Fd();
  ok = ok && renameat(store.get(), temp.c_str(), store.get(), name.c_str()) == 0;
  // A temporary left behind would make O_EXCL fail for a later process with the same number.
  if (!ok) unlinkat(store.get(), temp.c_str(), 0);
  return ok;
}

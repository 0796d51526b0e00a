#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <map>
#include <string>

#include "dosutil/cp437.h"
#include "dosutil/host_text.h"

// The codeset of the user's LC_CTYPE, read from a locale made for the
// asking: the process keeps the "C" locale (nothing here goes by the C
// library's character classes), and the locale's tables are let go once
// read. Made the process's own locale, they would stay mapped for the
// whole run.
bool host_is_utf8() {
  static const bool utf8 = [] {
    const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return false;  // one not installed: "C"
    const char* codeset = nl_langinfo_l(CODESET, user);
    const bool yes = codeset != nullptr &&
                     (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
    freelocale(user);
    return yes;
  }();
  return utf8;
}

std::string cp437_from_host(std::string_view host, bool* lossless) {
  if (!host_is_utf8()) {
    if (lossless != nullptr) *lossless = true;
    return std::string(host);
  }
  std::string out;
  const bool ok = cp437_from_utf8(host, &out);
  if (lossless != nullptr) *lossless = ok;
  return out;
}

std::string cp437_from_host_name(std::string_view host, bool* lossless) {
  if (host_is_utf8()) return cp437_from_host(host, lossless);
  std::string out(host);
  *lossless = true;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      c = '?';
      *lossless = false;
    }
  }
  return out;
}

std::string host_from_cp437(std::string_view dos) {
  if (!host_is_utf8()) return std::string(dos);
  return utf8_from_cp437(dos);
}

std::vector<std::string> dos_args(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) words.push_back(cp437_from_host(argv[i]));
  return words;
}

const char* dos_getenv(const char* name) {
  static std::map<std::string, std::string> values;
  const char* host = std::getenv(name);
  if (host == nullptr) return nullptr;
  // Map nodes stay put when others are inserted, so reading one variable leaves the pointers given
  // out for others valid.
  std::string& slot = values[name];
  slot = cp437_from_host(host);
  return slot.c_str();
}

/*
 * Builds the temporary's name from a process number and a counter, and takes such a name apart
 * again by matching prefix, number, dot, number and suffix in turn.
 */
#include "dosutil/replacement_temp.h"

namespace {

constexpr std::string_view kPrefix = ".~dosutil.";
constexpr std::string_view kSuffix = ".tmp";

// Up to 19 decimal digits from text[*i]; false when there are none.
bool digits(std::string_view text, size_t* i, unsigned long long* value) {
  const size_t start = *i;
  unsigned long long v = 0;
  // Nineteen digits cannot overflow 64 bits; a twentieth stays unread and fails the match that
  // follows.
  while (*i < text.size() && text[*i] >= '0' && text[*i] <= '9' && *i - start < 19) {
    v = v * 10 + static_cast<unsigned>(text[*i] - '0');
    ++*i;
  }
  *value = v;
  return *i > start;
}

}  // namespace

std::string replacement_temp_name(long pid, unsigned long n) {
  return std::string(kPrefix) + std::to_string(pid) + "." + std::to_string(n) +
         std::string(kSuffix);
}

bool parse_replacement_temp_name(std::string_view host_name, long* pid) {
  if (host_name.substr(0, kPrefix.size()) != kPrefix) return false;
  size_t i = kPrefix.size();
  unsigned long long p = 0, n = 0;
  if (!digits(host_name, &i, &p) || i >= host_name.size() || host_name[i] != '.') return false;
  ++i;
  if (!digits(host_name, &i, &n)) return false;
  if (host_name.substr(i) != kSuffix) return false;
  // Accepts 1 to 2147483647; *pid is written only after every test has passed.
  if (p == 0 || p > 0x7FFFFFFFull) return false;
  *pid = static_cast<long>(p);
  return true;
}

// Feeds arbitrary bytes to the name and path rules and checks what they
// promise: a reduced path is "\" or valid 8.3 components and never longer
// than a complete path may be; every alias is a valid 8.3 name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dosutil/dos_name.h"
#include "dosutil/dos_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view first = input.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? "" : input.substr(split + 1);

  std::string out;
  if (normalize_dos_path(first, "", false, &out) == 0) {
    if (out.empty() || out[0] != '\\' || out.size() > static_cast<size_t>(kPathMax)) std::abort();
    size_t pos = 1;
    while (pos < out.size()) {
      size_t end = out.find('\\', pos);
      if (end == std::string::npos) end = out.size();
      if (!dos_name_valid(out.substr(pos, end - pos))) std::abort();
      pos = end + 1;
    }
  }
  normalize_dos_path(first, "WORK\\SUB", true, &out);

  const AliasBasis basis = alias_basis(first);
  for (int n : {1, 9, 10, 999999}) {
    if (!dos_name_valid(alias_name(basis, n))) std::abort();
  }
  dos_wild_match(first, second);
  std::string component;
  if (dos_component(first, false, &component) && !dos_name_valid(component)) std::abort();
  return 0;
}

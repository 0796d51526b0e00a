// Feeds arbitrary parameter files to read_ini on a memory drive: the first
// line of the input is the source path the file is read for, the rest is
// the file. Checks that the result line keeps to its length and that the
// reader ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "dosutil/dos_services.h"
#include "dosutil/memory_drive.h"
#include "tarnel/ini_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dos_mount('c', make_memory_drive());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  std::string source = newline == std::string::npos ? input : input.substr(0, newline);
  if (source.size() > 80) source.resize(80);
  const std::string file = newline == std::string::npos ? std::string() : input.substr(newline + 1);

  const int handle = dos_create("c:\\x.ini", 0);
  if (handle < 0) std::abort();
  if (dos_write(handle, file.data(), static_cast<unsigned>(file.size())) !=
      static_cast<int>(file.size()))
    std::abort();
  dos_close(handle);

  CaptureReport report;
  IniContext context;
  context.debug = size % 2 == 1;
  const std::optional<std::string> line = read_ini("c:\\x.ini", source, context, report);
  if (line && line->size() > static_cast<size_t>(kIniResultMax) + 2) std::abort();
  return 0;
}

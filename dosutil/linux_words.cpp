/*
 * Recognises the two words when they come first and builds the version line from a suite name and
 * version fixed at build time.
 */
#include "dosutil/linux_words.h"

#include <cstring>

namespace {

constexpr char kSuite[] = SUITE_NAME;
constexpr char kSuiteVersion[] = SUITE_VERSION;

}  // namespace

LinuxWord linux_word(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr) return LinuxWord::kNone;
  if (std::strcmp(argv[1], "--help") == 0) return LinuxWord::kHelp;
  if (std::strcmp(argv[1], "--version") == 0) return LinuxWord::kVersion;
  return LinuxWord::kNone;
}

std::string version_line(const char* program, const char* program_version) {
  std::string suite = kSuite;
  // The suite's version is added only where it differs from the program's own.
  if (std::strcmp(program_version, kSuiteVersion) != 0) suite += std::string(" ") + kSuiteVersion;
  return std::string(program) + " (" + suite + ") " + program_version;
}

#include "tarnel/ini_file.h"

#include <cstring>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/trusted_file.h"

namespace {

struct IniLine {
  std::string text;  // lower-cased, without its line end
  bool too_long = false;
};

// Reads the whole file as text lines: "\r\n" or "\n" ends a line and Ctrl-Z
// ends the text, as DOS text mode reads it. The file is read as
// instructions are (no link followed; as root, only a file of root or of the
// user who ran tarnel that no one else may write). False when it cannot be
// read (*open_failed) or is refused (*refused, with *reason).
bool read_lines(const std::string& file_name, std::vector<IniLine>* lines, bool* open_failed,
                bool* refused, std::string* reason) {
  *open_failed = false;
  *refused = false;
  std::string content;
  const TrustedRead read = read_trusted_file(file_name.c_str(), &content, reason);
  if (read != TrustedRead::kRead) {
    *open_failed = read == TrustedRead::kMissing;
    *refused = read == TrustedRead::kRefused;
    return false;
  }
  const size_t eof = content.find('\x1a');
  if (eof != std::string::npos) content.resize(eof);

  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = content.size();
    IniLine line;
    line.text = content.substr(start, end - start);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    line.too_long = line.text.size() > static_cast<size_t>(kIniLineMax);
    std::vector<char> folded(line.text.begin(), line.text.end());
    folded.push_back(0);
    lower_case(folded.data());
    line.text = folded.data();
    lines->push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

const char* skip_blanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

}  // namespace

std::optional<std::string> read_ini(const std::string& file_name, const std::string& source_path,
                                    const IniContext& context, Report& report, bool* refused) {
  std::vector<IniLine> lines;
  bool open_failed = false;
  bool not_taken = false;
  std::string reason;
  if (refused != nullptr) *refused = false;
  if (!read_lines(file_name, &lines, &open_failed, &not_taken, &reason)) {
    if (not_taken) {
      report.err("!!!+%s file refused - %s\n", shown(file_name).c_str(), reason.c_str());
      if (refused != nullptr) *refused = true;
    } else if (open_failed) {
      report.err("Unable to open +%s file\n", file_name.c_str());
    } else {
      report.err("Error reading +%s file\n", file_name.c_str());
    }
    return std::nullopt;
  }

  bool in_match = false;
  int best_length = 0;
  int best_line = -1;
  int global_header = -1;
  for (size_t number = 0; number < lines.size(); ++number) {
    const IniLine& line = lines[number];
    if (line.too_long) {
      // A longer line cannot be read whole; its pieces must not pass for
      // lines of their own (a piece could look like a header or a path).
      if (context.warnings)
        report.err("!!!Warning: Line %d of +%s file is longer than %d characters and is ignored\n",
                   static_cast<int>(number) + 1, file_name.c_str(), kIniLineMax);
      continue;
    }
    const char* text = skip_blanks(line.text.c_str());
    if (in_match) {
      if (*text == '[') {
        in_match = false;
      } else {
        int n = 0;
        while (n < 256 && text[n] != 0 && text[n] == source_path.c_str()[n]) ++n;
        if (text[n] == ' ' && n > best_length) {
          best_length = n;
          best_line = static_cast<int>(number);
          if (context.debug)
            report.out("Ini match %d on line %d in %s %s\n", n, best_line, shown(text).c_str(),
                       source_path.c_str());
        }
        continue;
      }
    }
    if (*text != '[') continue;
    if (std::strncmp(text, "[match_dir_par]", 15) == 0) {
      in_match = true;
    } else if (std::strncmp(text, "[global_par]", 12) == 0) {
      global_header = static_cast<int>(number);
    } else if (context.warnings) {
      report.err("!!!Warning: Unrecognised section %s in file %s\n", shown(text).c_str(),
                 shown(file_name).c_str());
    }
  }
  if (best_line < 0 && global_header < 0) return std::nullopt;

  std::string result;
  if (best_line >= 0) {
    result = skip_blanks(lines[best_line].text.c_str());
    if (context.debug) report.out("Ini match <%s>\n", shown(result).c_str());
  }
  if (global_header >= 0) {
    result = best_line >= 0 ? result + " " : std::string("G ");
    for (size_t number = static_cast<size_t>(global_header) + 1; number < lines.size(); ++number) {
      const IniLine& line = lines[number];
      if (line.too_long) continue;
      if (context.debug) report.out("Global entry %s\n", shown(line.text).c_str());
      const char* text = skip_blanks(line.text.c_str());
      if (std::strncmp(text, "/*", 2) == 0) continue;
      if (*text == '[') break;
      const std::string piece = std::string(text) + " ";
      if (result.size() + piece.size() > static_cast<size_t>(kIniResultMax)) {
        // Cutting the line would hand on half a word; leave it out and say so.
        report.err("!!!Warning: Global entry %s of +%s file does not fit and is ignored\n",
                   shown(text).c_str(), shown(file_name).c_str());
        continue;
      }
      result += piece;
    }
    if (context.debug) report.out("Ini global %s\n", result.c_str());
  }
  return result;
}

/*
 * Carries out the parsed words: dospath_main settles a word error, help or version first, then
 * hands each path to list_one or convert_one, which print their own result or failure and return 0
 * or 1. DOS names are handled in code page 437 and host names as host bytes, so text is recoded
 * where the command line or the output meets the DOS side. A path that fails does not stop the
 * ones after it.
 */
#include "dospath/dospath_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dospath/dospath_args.h"
#include "dospath/path_conversion.h"
#include "dosutil/host_text.h"
#include "dosutil/linux_words.h"

namespace {

// The column the host names of a listing start in: a DOS name, with the
// "\" that marks a directory, is at most 13 characters.
constexpr size_t kListColumn = 14;

// A host name as a listing shows it: a control byte (a newline above all)
// shows as '?', as ls shows it, so that each entry stays one line.
std::string listed_host_name(std::string name) {
  for (char& c : name) {
    // The cast matters where char is signed: a byte such as 0xE6 would be negative there, count as
    // below 0x20 and turn a UTF-8 name into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name;
}

void fail(const std::string& path, const std::string& why) {
  err_host("dospath: " + path + ": " + why + "\n");
}

// The DOS directory a listing is of: the path itself with -u, else the DOS
// path of the host directory.
int listed_dir(const DospathArgs& args, const std::string& path, std::string* dos_dir,
               std::string* why) {
  // With -u the word is already a DOS path and is only recoded; whether it exists shows later, in
  // list_dos_dir.
  if (args.way == DospathWay::kToHost) {
    *dos_dir = cp437_from_host(path);
    return 0;
  }
  return dos_path_of_host(path, dos_dir, why);
}

int list_one(const DospathArgs& args, const std::string& path, bool heading) {
  std::string dos_dir, why;
  std::vector<ListedName> names;
  // The order counts: list_dos_dir needs the dos_dir that listed_dir fills, and whichever fails
  // first leaves its reason in why.
  if (listed_dir(args, path, &dos_dir, &why) != 0 || list_dos_dir(dos_dir, &names, &why) != 0) {
    fail(path, why);
    return 1;
  }
  std::string text;
  if (heading) text += host_from_cp437(dos_dir) + ":\n";
  for (const ListedName& n : names) {
    std::string dos = n.dos + (n.directory ? "\\" : "");
    // At least one blank follows the name: "a.txt" grows from 5 to max(6, 14) = 14. Padding comes
    // before recoding, while one byte is still one character.
    dos.resize(std::max(dos.size() + 1, kListColumn), ' ');
    text += host_from_cp437(dos) + listed_host_name(n.host) + "\n";
  }
  out_host(text);
  return 0;
}

int convert_one(const DospathArgs& args, const std::string& path) {
  std::string result, why;
  int rc;
  if (args.way == DospathWay::kToHost) {
    rc = host_path_of_dos(cp437_from_host(path), &result, &why);
  } else {
    rc = dos_path_of_host(path, &result, &why);
    // Only this branch recodes, since the result of -u is a host path already.
    result = host_from_cp437(result);
  }
  if (rc != 0) {
    fail(path, why);
    return 1;
  }
  out_host(result + "\n");
  return 0;
}

}  // namespace

void print_dospath_help() {
  out_puts(
      "Usage: dospath [-w] HOSTPATH...\n"
      "       dospath -u DOSPATH...\n"
      "       dospath -l [-u] DIR...\n"
      "\n"
      "Shows the names that update, tarnel and tildscan use for host files: the\n"
      "DOS path of each host path (c:\\home\\me\\myfile~1 for /home/me/My Files),\n"
      "or with -u the host path of each DOS path. Every word is one path and gives\n"
      "one line; quote a name that has blanks. The drives are those of the\n"
      "DOSDRIVE_<letter> variables (C: is / without DOSDRIVE_C), and the aliases\n"
      "are exactly the ones the programs see. A symbolic link is no DOS entry and\n"
      "is never followed.\n"
      "\n"
      "  -w, --dos      host paths to DOS paths (the default)\n"
      "  -u, --unix     DOS paths to host paths\n"
      "  -l, --list     list each directory: its DOS names (a directory's with a\n"
      "                 trailing \\) beside their host names; with -u the\n"
      "                 directories are DOS paths\n"
      "      --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "  --             the words that follow are paths\n"
      "\n"
      "The exit status is 0 when every path was converted, 1 otherwise.\n");
}

int dospath_main(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  const DospathArgs args = parse_dospath_args(words);
  // Tested before help, so "--help -q" gives the error and status 1.
  if (!args.error.empty()) {
    err_host("dospath: " + args.error + "\nTry 'dospath --help' for more information.\n");
    return 1;
  }
  if (args.help) {
    print_dospath_help();
    return 0;
  }
  if (args.version) {
    out_printf("%s\n", version_line("dospath", kDospathVersion).c_str());
    return 0;
  }
  // Only ever raised to 1, so a later success cannot hide an earlier failure.
  int status = 0;
  for (const std::string& path : args.paths) {
    const int rc =
        args.list ? list_one(args, path, args.paths.size() > 1) : convert_one(args, path);
    if (rc != 0) status = 1;
  }
  return status;
}

#include "update/descent.h"

#include <cstring>

#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/host_text.h"
#include "dosutil/parse_spec.h"
#include "dosutil/varname.h"
#include "update/options.h"
#include "update/selection.h"
#include "update/update_main.h"

namespace {

constexpr int kOptionArea = 56;
constexpr int kOptionAreaUse = 50;

}  // namespace

std::vector<std::string> child_words(const std::string& source_spec,
                                     const std::string& destination, const OptCount& opt,
                                     const std::vector<std::string>& exception_words, int depth,
                                     bool* overflow) {
  static_assert(kOptionAreaUse < kOptionArea);
  *overflow = false;
  std::vector<std::string> words = {"=", source_spec, destination};
  int used = 0;
  for (int i = 0; i < kOptionLetters; ++i) {
    int count = opt.count[i];
    if (count == 0) continue;
    if (used > kOptionAreaUse) {
      *overflow = true;
      break;
    }
    std::string word = "/";
    int times = count < 0 ? -count : count;
    for (int k = 0; k < times; ++k) {
      if (count < 0) word += '~';
      word += static_cast<char>('a' + i);
    }
    used += static_cast<int>(word.size()) + 1;
    words.push_back(word);
  }
  for (const std::string& w : exception_words) words.push_back(w);
  for (int k = 0; k <= depth; ++k) words.emplace_back("/0");
  words.emplace_back("/1");
  return words;
}

int tree_descent(UpdateRun& run, UpdateCall& call, int* worst) {
  // The directory to search and the pattern handed down.
  std::string search(call.tree_path, static_cast<size_t>(call.tree_name_pos));
  std::string spec = call.spec_copy;
  size_t pat = spec.find_last_of("\\/:");
  std::string pattern = pat == std::string::npos ? spec : spec.substr(pat + 1);
  std::string spec_prefix = pat == std::string::npos ? std::string() : spec.substr(0, pat + 1);
  // With d the command listed the directory it named as one entry (a root
  // is listed as it is, having no entry of its own).
  const bool itself = (call.tree_kind & kAttrDirectory) && !(call.tree_kind & SPEC_ROOT) &&
                      call.optcount.on('d');
  std::string itself_spec;
  if (itself) {
    // The search names the directory itself: its one entry is updated one
    // level down, contents and all. The child takes the directory as the
    // command wrote it ("x", "c:\src\x\", ".", "c:"), so that a trailing
    // "\" or a relative name still names that directory.
    if (!search.empty()) search.pop_back();
    pattern = "*.*";
    char last = spec.empty() ? 0 : spec.back();
    itself_spec = spec;
    if (last != '\\' && last != '/' && last != ':') itself_spec += '\\';
    itself_spec += pattern;
  } else {
    search += "*.*";
    if (call.tree_kind & kAttrDirectory) {
      char last = spec.empty() ? 0 : spec.back();
      if (last != '\\' && last != '/' && last != ':') spec += '\\';
      spec_prefix = spec;
      pattern.clear();
      // A root with d: the children name their contents ("*.*"), so d,
      // which there would make each child list its own directory again
      // one level too deep, is dropped in them.
      if (call.optcount.on('d')) pattern = "*.*";
    }
  }

  bool overflow = false;
  // The listing of the command met these sub-directories already, unless
  // entries were deleted from it since (option z).
  UpdateCall::SubDirs dirs;
  if (call.listed_dirs_valid && !call.optcount.on('z') && !itself) {
    std::swap(dirs, call.listed_dirs);
  } else {
    SearchBlock block;
    char found[13];
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t size = 0;
    int attr = 0;
    // Hidden and system directories are part of the tree (Samba shares and
    // Wine prefixes mark folders so); the listing has made their copies.
    constexpr int kMask = kAttrDirectory | kAttrHidden | kAttrSystem;
    int rc = dos_find(search.c_str(), kMask, found, &date, &time, &size, &attr, &block);
    for (; rc == 0; rc = dos_find(nullptr, kMask, found, &date, &time, &size, &attr, &block)) {
      if (abort_count != 0) return -1;
      if (!(attr & kAttrDirectory)) continue;
      if (std::strcmp(found, ".") == 0 || std::strcmp(found, "..") == 0) continue;
      dirs.add(found, date, time, block.host_name);
    }
    // The command's own listing of this directory has said that it cannot
    // be read; what lies below it is not backed up.
    if (dos_search_failed(rc) && *worst < 99) *worst = 99;
  }
  for (UpdateCall::SubDir& dir : dirs.dirs) {
    if (abort_count != 0) return -1;
    char* name = dir.name;
    uint16_t date = dir.date;
    uint16_t time = dir.time;
    lower_case(name);
    int exc_count = static_cast<int>(call.exceptions.size());
    if (exception_match(name, call.exceptions, exc_count) ||
        exception_host_match(dirs.host_of(dir), call.exceptions, exc_count)) {
      continue;
    }
    std::string child_source = itself ? itself_spec : spec_prefix + name + "\\" + pattern;
    if (exception_match(child_source.c_str(), call.exceptions, exc_count)) continue;
    // A backup made into a directory inside its own source must not copy
    // itself into itself, level after level.
    if (!itself &&
        place_of_directory(search.substr(0, search.size() - 3) + name) == run.own_destination) {
      continue;
    }
    // A path longer than DOS allows would be cut or refused further down,
    // and the child would list some other directory in its place: the
    // sub-tree is reported and counts as not backed up.
    if (!itself) {
      const size_t dir_len = search.size() - 3 + std::strlen(name) + 1;
      const size_t pattern_len = pattern.empty() ? 3 : pattern.size();
      if (dir_len + pattern_len > static_cast<size_t>(kPathMax) ||
          child_source.size() >= static_cast<size_t>(kVarNameMax)) {
        out_printf(" \nDirectory path too long - \ndirectory %s%s not updated\n",
                   search.substr(0, search.size() - 3).c_str(), name);
        if (*worst < 99) *worst = 99;
        continue;
      }
    }
    std::string child_dest = std::string(call.dest_dir) + name;
    // The directory goes under the name the listing gave its entry, with
    // the name substitutions; the child substitutes its own destination.
    std::string made = child_dest;
    substitute_chars(made.data(), run.tables);
    // A dry run (n) writes nothing anywhere: the child then compares with
    // a destination that is not there.
    if (!call.optcount.on('n') && dos_getattr(made.c_str()) < 0) {
      if (run.space.lfreetocluster == 0 && !run.target.active) {
        out_printf("!!!Unable to create %s - disc full\n", made.c_str());
        continue;
      }
      // The new directory gets what the host keeps of its source (its
      // mode, and as root its owner).
      HostMeta source;
      const std::string source_dir = child_source.substr(0, child_source.rfind('\\'));
      const bool known = dos_host_meta(source_dir.c_str(), &source) == 0;
      mkdir_dated(date, time, made.c_str(), known ? &source : nullptr);
    }
    if (call.descent.depth >= kMaxDepth) {
      out_printf(" \nDirectory tree too deep - \ndirectory %s not updated\n",
                 child_source.c_str());
      // A sub-tree left out is a backup that did not happen.
      if (*worst < 99) *worst = 99;
      continue;
    }
    std::vector<std::string> words =
        child_words(child_source, child_dest, call.optcount, call.exception_words,
                    call.descent.depth, &overflow);
    if (overflow) out_puts("!!!Buffer overflow so some options not passed down the tree\n");
    int result = update_main(run, words);
    if (abort_count != 0 || result < 0) return -1;
    if (result > *worst) *worst = result;
  }
  return 0;
}

// Measures the cost of looking up one name through the DOS services (open
// and close, attribute query, find-first without wildcards) in directories
// of different sizes. The layer promises that this cost does not grow with
// the directory: the figure that matters is the ratio of the largest
// directory's cost to the smallest's.
//
// lookup_bench SCRATCH_DIR [COUNT...]  (default counts 100 10000 100000)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dosutil/dos_services.h"

namespace {

constexpr int kLookups = 3000;  // names looked up per directory and operation

// Host name of entry i: most are 8.3 names; every tenth is a long name,
// which the layer shows under an alias.
std::string host_name(int i) {
  char name[64];
  if (i % 10 == 9)
    std::snprintf(name, sizeof name, "Long Name %07d.text", i);
  else
    std::snprintf(name, sizeof name, "f%07d.txt", i);
  return name;
}

std::string dos_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.TXT", i);
  return name;
}

bool make_tree(const std::string& dir, int count) {
  if (mkdir(dir.c_str(), 0755) != 0) return false;
  for (int i = 0; i < count; ++i) {
    const std::string path = dir + "/" + host_name(i);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    if (write(fd, "x", 1) != 1) return false;
    close(fd);
  }
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  int count = 0;
  double first_us = 0;  // the first look-up, which reads the directory's index
  double open_us = 0;
  double attr_us = 0;
  double find_us = 0;
};

Figures measure(const std::string& scratch, int count) {
  Figures f;
  f.count = count;
  const std::string dir = scratch + "/d" + std::to_string(count);
  if (!make_tree(dir, count)) {
    std::fprintf(stderr, "cannot make %s\n", dir.c_str());
    std::exit(1);
  }
  setenv("DOSDRIVE_X", dir.c_str(), 1);
  dos_init();
  // Names spread over the whole directory, all 8.3 ones (i % 10 != 9).
  std::vector<std::string> paths;
  unsigned seed = 12345;
  for (int k = 0; k < kLookups; ++k) {
    seed = seed * 1103515245u + 12345u;
    int i = static_cast<int>((seed >> 8) % static_cast<unsigned>(count));
    if (i % 10 == 9) --i;
    paths.push_back("x:\\" + dos_name(i));
  }
  auto start = std::chrono::steady_clock::now();
  if (dos_getattr(paths[0].c_str()) < 0) std::exit(2);
  f.first_us = seconds_since(start) * 1e6;

  start = std::chrono::steady_clock::now();
  for (const std::string& p : paths) {
    const int h = dos_open(p.c_str(), 0);
    if (h < 0) std::exit(3);
    dos_close(h);
  }
  f.open_us = seconds_since(start) * 1e6 / kLookups;

  start = std::chrono::steady_clock::now();
  for (const std::string& p : paths) {
    if (dos_getattr(p.c_str()) < 0) std::exit(4);
  }
  f.attr_us = seconds_since(start) * 1e6 / kLookups;

  start = std::chrono::steady_clock::now();
  for (const std::string& p : paths) {
    SearchBlock block;
    char name[13];
    uint16_t date, time;
    uint32_t size;
    int attr;
    if (dos_find(p.c_str(), 0, name, &date, &time, &size, &attr, &block) != 0) std::exit(5);
  }
  f.find_us = seconds_since(start) * 1e6 / kLookups;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lookup_bench SCRATCH_DIR [COUNT...]\n");
    return 1;
  }
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {100, 10000, 100000};
  std::vector<Figures> all;
  std::printf("%10s %14s %12s %12s %12s\n", "entries", "first (us)", "open (us)", "attr (us)",
              "find (us)");
  for (int count : counts) {
    all.push_back(measure(argv[1], count));
    const Figures& f = all.back();
    std::printf("%10d %14.1f %12.2f %12.2f %12.2f\n", f.count, f.first_us, f.open_us, f.attr_us,
                f.find_us);
  }
  const Figures& small = all.front();
  const Figures& large = all.back();
  std::printf("ratio largest/smallest: open %.2f  attr %.2f  find %.2f  (goal <= 1.5)\n",
              large.open_us / small.open_us, large.attr_us / small.attr_us,
              large.find_us / small.find_us);
  return 0;
}

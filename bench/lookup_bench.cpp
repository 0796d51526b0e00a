// Measures the cost of looking up one name through the DOS services (open
// and close, attribute query, find-first without wildcards) in directories
// of different sizes. The layer promises that this cost does not grow with
// the directory: the figure that matters is the ratio of the largest
// directory's cost to the smallest's.
//
// lookup_bench SCRATCH_DIR [COUNT...]  (default counts 100 10000 100000)
// lookup_bench --image SCRATCH_DIR [COUNT...]  (default counts 10 10000):
// the same in a sub-directory of a FAT16 disc image, whose directories the
// image drive keeps indexed in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/fat_format.h"
#include "dosutil/fat_layout.h"
#include "dosutil/sector_device.h"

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

// A 32 MB FAT16 image with count files in its directory \D, made through
// the layer itself: true when it could be made.
bool make_image(const std::string& path, int count) {
  auto device = make_image_sector_device(path);
  bool changed = false;
  device->check(&changed);
  BootSector boot;
  if (!fat16_layout(32u << 20, &boot)) return false;
  if (device->create(boot.total_sectors) != 0) return false;
  if (format_volume(device.get(), boot, "", 0, 0, true) != 0) return false;
  device.reset();
  setenv("DOSDRIVE_X", path.c_str(), 1);
  dos_init();
  if (dos_mkdir("x:\\D") != 0) return false;
  for (int i = 0; i < count; ++i) {
    const std::string name = "x:\\D\\" + dos_name(i);
    const int h = dos_create(name.c_str(), 0);
    if (h < 0 || dos_close(h) != 0) return false;
  }
  return true;
}

Figures measure(const std::string& scratch, int count, bool image) {
  Figures f;
  f.count = count;
  const std::string dir = scratch + "/d" + std::to_string(count);
  const bool made = image ? make_image(dir + ".img", count) : make_tree(dir, count);
  if (!made) {
    std::fprintf(stderr, "cannot make %s\n", dir.c_str());
    std::exit(1);
  }
  setenv("DOSDRIVE_X", image ? (dir + ".img").c_str() : dir.c_str(), 1);
  // A fresh start: the first look-up reads the disc.
  dos_init();
  const std::string folder = image ? "x:\\D\\" : "x:\\";
  // Names spread over the whole directory, all 8.3 ones (i % 10 != 9).
  std::vector<std::string> paths;
  unsigned seed = 12345;
  for (int k = 0; k < kLookups; ++k) {
    seed = seed * 1103515245u + 12345u;
    int i = static_cast<int>((seed >> 8) % static_cast<unsigned>(count));
    if (!image && i % 10 == 9) --i;
    paths.push_back(folder + dos_name(i));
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
  const bool image = argc > 1 && std::string(argv[1]) == "--image";
  const int first = image ? 2 : 1;
  if (argc <= first) {
    std::fprintf(stderr, "usage: lookup_bench [--image] SCRATCH_DIR [COUNT...]\n");
    return 1;
  }
  std::vector<int> counts;
  for (int i = first + 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty())
    counts = image ? std::vector<int>{10, 10000} : std::vector<int>{100, 10000, 100000};
  std::vector<Figures> all;
  std::printf("%10s %14s %12s %12s %12s\n", "entries", "first (us)", "open (us)", "attr (us)",
              "find (us)");
  for (int count : counts) {
    all.push_back(measure(argv[first], count, image));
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

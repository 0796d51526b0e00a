#include "wtarnel/icon.h"

#include <array>
#include <cstdint>

namespace {

constexpr int kSize = 32;

struct Rgba {
  uint8_t r, g, b, a;
};

// The picture, one pixel at a time, in a 32 x 32 grid.
Rgba pixel(int x, int y) {
  const Rgba clear{0, 0, 0, 0};
  const Rgba blue{30, 60, 160, 255};
  const Rgba silver{200, 200, 210, 255};
  const Rgba white{250, 250, 250, 255};
  const Rgba green{20, 160, 40, 255};
  // The disc, with its top right corner cut.
  const bool in_disc = x >= 2 && x <= 29 && y >= 2 && y <= 29 && !(x + (29 - y) > 53);
  // The arrow: a shaft across the label, the head pointing right.
  const bool shaft = y >= 20 && y <= 23 && x >= 6 && x <= 19;
  const int head_dx = x - 19;
  const bool head = head_dx >= 0 && head_dx <= 6 && y >= 15 + head_dx && y <= 28 - head_dx;
  if (shaft || head) return green;
  if (!in_disc) return clear;
  if (x >= 9 && x <= 22 && y >= 3 && y <= 11) return (x >= 17 && x <= 19) ? blue : silver;
  if (x >= 5 && x <= 26 && y >= 15 && y <= 28) return white;
  return blue;
}

}  // namespace

std::unique_ptr<Fl_RGB_Image> make_icon_image() {
  static std::array<uint8_t, kSize * kSize * 4> data;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const Rgba p = pixel(x, y);
      uint8_t* d = &data[static_cast<size_t>((y * kSize + x) * 4)];
      d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
    }
  return std::make_unique<Fl_RGB_Image>(data.data(), kSize, kSize, 4);
}

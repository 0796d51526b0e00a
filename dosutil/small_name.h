// A name an entry carries (its host name), in 16 bytes where a std::string
// takes 32: a name of up to 15 bytes, the common one, is held inside it,
// and a longer one on the heap at its own length. A listing holds one for
// each entry of its directory, and a directory may have thousands.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

class SmallName {
 public:
  static constexpr size_t kInline = 15;

  SmallName() = default;
  SmallName(std::string_view text) { set(text); }  // NOLINT: stands in for a std::string
  SmallName(const SmallName& other) { set(other.view()); }
  SmallName(SmallName&& other) noexcept { take(&other); }
  ~SmallName() { release(); }

  SmallName& operator=(const SmallName& other) { return *this = other.view(); }
  SmallName& operator=(SmallName&& other) noexcept {
    if (this != &other) {
      release();
      take(&other);
    }
    return *this;
  }
  SmallName& operator=(std::string_view text) {
    SmallName fresh(text);  // text may lie in this very name
    return *this = std::move(fresh);
  }

  std::string_view view() const {
    if (!on_heap()) return {bytes_, static_cast<size_t>(tag())};
    return {heap_data(), heap_size()};
  }
  operator std::string_view() const { return view(); }  // NOLINT: as a std::string converts
  std::string str() const { return std::string(view()); }
  size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }

  friend bool operator==(const SmallName& a, std::string_view b) { return a.view() == b; }

 private:
  // bytes_[15]: the length of a name held inside, or kOnHeap; a name on
  // the heap keeps its address in bytes_[0..7] and its length in [8..11].
  static constexpr unsigned char kOnHeap = 0xFF;

  unsigned char tag() const { return static_cast<unsigned char>(bytes_[kInline]); }
  bool on_heap() const { return tag() == kOnHeap; }
  char* heap_data() const {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  size_t heap_size() const {
    uint32_t n;
    std::memcpy(&n, bytes_ + 8, sizeof n);
    return n;
  }

  void set(std::string_view text) {
    if (text.size() <= kInline) {
      if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
      bytes_[kInline] = static_cast<char>(text.size());
      return;
    }
    if (text.size() > std::numeric_limits<uint32_t>::max()) {
      throw std::length_error("name too long for a SmallName");
    }
    char* p = new char[text.size()];
    std::memcpy(p, text.data(), text.size());
    const auto n = static_cast<uint32_t>(text.size());
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + 8, &n, sizeof n);
    bytes_[kInline] = static_cast<char>(kOnHeap);
  }
  void take(SmallName* other) {
    std::memcpy(bytes_, other->bytes_, sizeof bytes_);
    other->bytes_[kInline] = 0;
  }
  void release() {
    if (on_heap()) delete[] heap_data();
    bytes_[kInline] = 0;
  }

  char bytes_[16] = {};
};
static_assert(sizeof(SmallName) == 16);

// A hash table keyed by a short name (an 8.3 name with its dot: 1 to 12
// bytes, none of them NUL), with the keys held inline in one array: a
// directory's names cost one allocation, not one per entry, and a look-up
// compares three words instead of hashing and comparing a string. Names
// that differ only in the case of ASCII letters are one name, as on DOS.
// Clearing it keeps its room.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

template <class V>
class NameTable {
 public:
  static constexpr size_t kMaxKey = 12;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  V* find(std::string_view name) {
    if (!holds(name) || slots_.empty()) return nullptr;
    const Key key = key_of(name);
    for (size_t i = home(key);; i = next(i)) {
      Slot& s = slots_[i];
      if (!s.key.used()) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  const V* find(std::string_view name) const { return const_cast<NameTable*>(this)->find(name); }

  // Adds name with value unless it is there already (whose value is then
  // given, unchanged).
  std::pair<V*, bool> emplace(std::string_view name, V value = V()) {
    if (!holds(name)) throw std::length_error("no name a name table holds");
    if (4 * (count_ + 1) > 3 * slots_.size()) grow();
    const Key key = key_of(name);
    for (size_t i = home(key);; i = next(i)) {
      Slot& s = slots_[i];
      if (s.key == key) return {&s.value, false};
      if (!s.key.used()) {
        s.key = key;
        s.value = std::move(value);
        ++count_;
        return {&s.value, true};
      }
    }
  }

  // Removes name; false when it was not there. The entries after it in its
  // run move back, so that every look-up still finds its entry.
  bool erase(std::string_view name) {
    if (!holds(name) || slots_.empty()) return false;
    const Key key = key_of(name);
    size_t i = home(key);
    for (; !(slots_[i].key == key); i = next(i)) {
      if (!slots_[i].key.used()) return false;
    }
    for (size_t j = next(i);; j = next(j)) {
      Slot& s = slots_[j];
      if (!s.key.used()) break;
      // s may fill the hole at i when its home is not in (i, j].
      const size_t h = home(s.key);
      if (((j - h) & mask()) >= ((j - i) & mask())) {
        slots_[i] = std::move(s);
        i = j;
      }
    }
    slots_[i] = Slot();
    --count_;
    return true;
  }

  void clear() {
    if (count_ == 0) return;
    for (Slot& s : slots_) s = Slot();
    count_ = 0;
  }

  // Empties it and gives its room back.
  void release() {
    std::vector<Slot>().swap(slots_);
    count_ = 0;
  }

 private:
  // The name's bytes in lower case, zero-filled: a name holds no NUL, so
  // the zeros tell its length, and an empty slot (all zero) is no name.
  // Words of 4 bytes let a slot be 24 bytes with a value of 12.
  struct Key {
    uint32_t w[3] = {0, 0, 0};
    bool used() const { return w[0] != 0; }
    bool operator==(const Key& o) const {
      return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2];
    }
  };
  struct Slot {
    Key key;
    V value{};
  };

  static bool holds(std::string_view name) {
    return !name.empty() && name.size() <= kMaxKey &&
           std::memchr(name.data(), 0, name.size()) == nullptr;
  }
  static Key key_of(std::string_view name) {
    uint64_t words[2] = {0, 0};
    std::memcpy(words, name.data(), name.size());
    for (uint64_t& w : words) w |= capitals(w) >> 2;  // 0x80 of a capital's byte becomes 0x20
    Key k;
    std::memcpy(k.w, words, sizeof k.w);
    return k;
  }
  // The 0x80 bit of each byte of w that is an ASCII capital: no high bit,
  // 'A' or above, 'Z' or below (no byte's sum carries into the next).
  static uint64_t capitals(uint64_t w) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t seven = w & ~kHigh;
    const uint64_t from_a = seven + (0x80 - 'A') * kOnes;
    const uint64_t past_z = seven + (0x80 - 'Z' - 1) * kOnes;
    return from_a & ~past_z & ~w & kHigh;
  }
  size_t mask() const { return slots_.size() - 1; }
  // Every byte of the name moves every bit of the hash (names of one
  // directory often differ in their last characters only).
  size_t home(const Key& k) const {
    uint64_t h = (k.w[0] | uint64_t{k.w[1]} << 32) * 0x9E3779B97F4A7C15ull + k.w[2];
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<size_t>(h) & mask();
  }
  size_t next(size_t i) const { return (i + 1) & mask(); }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? kFirstSlots : 2 * old.size(), Slot());
    count_ = 0;
    for (Slot& s : old) {
      if (!s.key.used()) continue;
      size_t i = home(s.key);
      while (slots_[i].key.used()) i = next(i);
      slots_[i] = std::move(s);
      ++count_;
    }
  }

  // A table starts with room for a directory of a couple of hundred entries,
  // which most directories fit: it is not made again as it fills.
  static constexpr size_t kFirstSlots = 256;
  std::vector<Slot> slots_;  // a power of two of them, at most three quarters used
  size_t count_ = 0;
};

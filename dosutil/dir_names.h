// A directory's DOS names, each with the host name of the entry it reaches
// and whether that entry is a directory, in the byte order of the DOS
// names. Built once and then mostly looked up, it keeps both names of
// every entry end to end in one block of text, each followed by a NUL (so
// that a name's data() is a C string), and 8 bytes more for the entry: a
// directory of 10 000 entries holds about 300 KB, where a vector of string
// pairs and a set of the directories among them held 1.4 MB. Adding or
// removing an entry moves the later ones: no view into it outlives a change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dosutil/name_order.h"

class DirNames {
 public:
  struct Entry {
    std::string_view dos;
    std::string_view host;
    bool dir = false;
  };
  static constexpr size_t npos = static_cast<size_t>(-1);

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entry;
    iterator(const DirNames* names, size_t i) : names_(names), i_(i) {}
    Entry operator*() const { return (*names_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const iterator& other) const { return i_ == other.i_; }

   private:
    const DirNames* names_;
    size_t i_;
  };

  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, slots_.size()}; }
  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  size_t dirs() const { return dirs_; }  // how many of the entries are directories

  Entry operator[](size_t i) const {
    const Slot& s = slots_[i];
    return {dos_of(s), std::string_view(text_.data() + s.at + s.dos_size + 1, s.host_size), s.dir};
  }

  // The position of the entry of a DOS name, or npos.
  size_t find(std::string_view dos) const {
    const size_t i = lower(dos);
    return i < slots_.size() && dos_of(slots_[i]) == dos ? i : npos;
  }
  size_t count(std::string_view dos) const { return find(dos) != npos ? 1 : 0; }
  // The position of the first entry whose DOS name comes after dos.
  size_t upper(std::string_view dos) const {
    const size_t i = lower(dos);
    return i < slots_.size() && dos_of(slots_[i]) == dos ? i + 1 : i;  // a DOS name is there once
  }

  // Adds the entry unless its DOS name is there already (whose entry then
  // stays as it is): true when it was added. Names given in order go on at
  // the end.
  bool emplace(const Entry& entry) {
    size_t i = slots_.size();
    if (!slots_.empty() && !(dos_of(slots_.back()) < entry.dos)) {
      i = lower(entry.dos);
      if (i < slots_.size() && dos_of(slots_[i]) == entry.dos) return false;
    }
    const Slot s = append(entry);
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(i), s);
    return true;
  }

  // Removes the entry of a DOS name: false when there was none.
  bool erase(std::string_view dos) {
    const size_t i = find(dos);
    if (i == npos) return false;
    const Slot& s = slots_[i];
    dead_ += s.dos_size + s.host_size + 2u;
    dirs_ -= s.dir;
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
    if (dead_ > 4096 && 2 * dead_ > text_.size()) compact();
    return true;
  }

  // Takes the n entries entry_at(0) to entry_at(n - 1), given in any order,
  // at once, in place of all it held; of entries with one DOS name the first
  // stays, as emplace would keep it. Each is asked for as often as needed;
  // the names it gives need to last only the call.
  template <class EntryAt>
  void assign(size_t n, const EntryAt& entry_at) {
    // Equal names stay in their order, the first of them kept.
    assign_in_order(name_order(n, [&entry_at](size_t i) { return entry_at(i).dos; }), entry_at);
  }

  // The same, for entries whose DOS names are known already to be in the
  // byte order of the positions in order (as name_order gives them).
  template <class EntryAt>
  void assign_in_order(const std::vector<uint32_t>& order, const EntryAt& entry_at) {
    size_t text = 0;
    for (const uint32_t i : order) text += entry_at(i).dos.size() + entry_at(i).host.size() + 2;
    clear();
    text_.reserve(text);
    slots_.reserve(order.size());
    for (const uint32_t i : order) {
      const Entry e = entry_at(i);
      if (slots_.empty() || dos_of(slots_.back()) != e.dos) slots_.push_back(append(e));
    }
  }

  void clear() {
    slots_.clear();
    text_.clear();
    dead_ = 0;
    dirs_ = 0;
  }

 private:
  struct Slot {
    uint32_t at = 0;  // where its DOS name starts in text_; its host name follows it
    uint16_t host_size = 0;
    uint8_t dos_size = 0;
    bool dir = false;
  };

  std::string_view dos_of(const Slot& s) const { return {text_.data() + s.at, s.dos_size}; }

  size_t lower(std::string_view dos) const {
    const auto it =
        std::lower_bound(slots_.begin(), slots_.end(), dos,
                         [this](const Slot& s, std::string_view d) { return dos_of(s) < d; });
    return static_cast<size_t>(it - slots_.begin());
  }

  // Puts the names of an entry at the end of the text.
  Slot append(const Entry& e) {
    if (e.dos.size() > std::numeric_limits<uint8_t>::max() ||
        e.host.size() > std::numeric_limits<uint16_t>::max() ||
        text_.size() + e.dos.size() + e.host.size() + 2 > std::numeric_limits<uint32_t>::max()) {
      throw std::length_error("name too long for a directory's names");
    }
    Slot s;
    s.at = static_cast<uint32_t>(text_.size());
    s.dos_size = static_cast<uint8_t>(e.dos.size());
    s.host_size = static_cast<uint16_t>(e.host.size());
    s.dir = e.dir;
    text_.append(e.dos).push_back('\0');
    text_.append(e.host).push_back('\0');
    dirs_ += e.dir;
    return s;
  }

  // Drops the text of the entries removed.
  void compact() {
    std::string text;
    text.reserve(text_.size() - dead_);
    for (Slot& s : slots_) {
      const uint32_t at = static_cast<uint32_t>(text.size());
      text.append(text_, s.at, s.dos_size + s.host_size + 2u);
      s.at = at;
    }
    text_ = std::move(text);
    dead_ = 0;
  }

  std::vector<Slot> slots_;
  std::string text_;
  size_t dead_ = 0;  // bytes of text_ no entry uses
  size_t dirs_ = 0;
};

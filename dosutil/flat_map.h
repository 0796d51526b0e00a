// A map kept as one sorted vector: built once and then mostly looked up
// (a directory's names), it costs one allocation where a tree costs one
// per entry, and is walked in key order. Adding or removing an entry moves
// the later ones: no reference into it outlives a change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

template <class Key, class Value>
class FlatMap {
 public:
  using value_type = std::pair<Key, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void reserve(size_t n) { items_.reserve(n); }

  iterator find(const Key& key) {
    const auto it = lower(items_, key);
    return it != items_.end() && it->first == key ? it : items_.end();
  }
  const_iterator find(const Key& key) const {
    const auto it = lower(items_, key);
    return it != items_.end() && it->first == key ? it : items_.end();
  }
  size_t count(const Key& key) const { return find(key) != end() ? 1 : 0; }

  // Adds key with value unless key is there already (whose entry is then
  // given, unchanged). Keys given in order go on at the end.
  std::pair<iterator, bool> emplace(Key key, Value value) {
    if (items_.empty() || items_.back().first < key) {
      items_.emplace_back(std::move(key), std::move(value));
      return {std::prev(items_.end()), true};
    }
    const auto it = lower(items_, key);
    if (it != items_.end() && it->first == key) return {it, false};
    return {items_.insert(it, value_type(std::move(key), std::move(value))), true};
  }

  // Takes the entries of items in any order at once, in place of all it
  // held; of entries with one key the first stays, as emplace would keep it.
  void assign(std::vector<value_type> items) {
    // Sorted by position, so that each entry moves once.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Equal keys stay in their order, the first of them kept.
    std::sort(order.begin(), order.end(), [&items](size_t a, size_t b) {
      const int c = items[a].first.compare(items[b].first);
      return c < 0 || (c == 0 && a < b);
    });
    items_.clear();
    items_.reserve(items.size());
    for (const size_t i : order) {
      if (items_.empty() || items_.back().first != items[i].first) {
        items_.push_back(std::move(items[i]));
      }
    }
  }

  iterator erase(iterator it) { return items_.erase(it); }
  size_t erase(const Key& key) {
    const auto it = find(key);
    if (it == items_.end()) return 0;
    items_.erase(it);
    return 1;
  }

 private:
  template <class Items>
  static auto lower(Items& items, const Key& key) {
    return std::lower_bound(items.begin(), items.end(), key,
                            [](const value_type& item, const Key& k) { return item.first < k; });
  }

  std::vector<value_type> items_;
};

// A map that keeps its entries in the order their keys were first set:
// setting a present key replaces the value in place; look-ups are hashed.
#ifndef MORVIX_SERVICE_EXTRACTION_ORDERED_MAP_H_
#define MORVIX_SERVICE_EXTRACTION_ORDERED_MAP_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvix::service::extraction {

template <typename V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;

  void Set(const std::string& key, V value) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) {
      entries_.emplace_back(key, std::move(value));
    } else {
      entries_[it->second].second = std::move(value);
    }
  }
  // Null when absent.
  V* Find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const V* Find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  void Clear() {
    entries_.clear();
    index_.clear();
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  typename std::vector<Entry>::const_iterator begin() const {
    return entries_.begin();
  }
  typename std::vector<Entry>::const_iterator end() const {
    return entries_.end();
  }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace morvix::service::extraction

#endif  // MORVIX_SERVICE_EXTRACTION_ORDERED_MAP_H_

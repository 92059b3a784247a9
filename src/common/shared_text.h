// An immutable text that copies share: copying one costs a reference count,
// not its characters. It holds either a text of its own (one allocation) or
// a piece of a larger buffer that it keeps alive, so that a store of many
// texts (the labelling cache) hands them out without copying them.
#ifndef MORVIX_COMMON_SHARED_TEXT_H_
#define MORVIX_COMMON_SHARED_TEXT_H_

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace morvix {

class SharedText {
 public:
  SharedText() = default;
  // Copies the characters once (nothing for an empty text).
  SharedText(std::string_view text);
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
  SharedText(const char* text) : SharedText(std::string_view(text)) {}
  // A piece of a buffer that `owner` keeps alive.
  SharedText(std::shared_ptr<const void> owner, std::string_view piece)
      : owner_(std::move(owner)), view_(piece) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  std::string str() const { return std::string(view_); }
  const char* data() const { return view_.data(); }
  size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }

  friend bool operator==(const SharedText& a, std::string_view b) {
    return a.view_ == b;
  }
  friend std::ostream& operator<<(std::ostream& os, const SharedText& text) {
    return os << text.view_;
  }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view view_;
};

}  // namespace morvix

#endif  // MORVIX_COMMON_SHARED_TEXT_H_

// gMock matchers for Result and Status values:
//   EXPECT_THAT(conn->Close(), IsOk());
//   EXPECT_THAT(repo.Count(), IsOkAndHolds(3));
//   EXPECT_THAT(doc->Close(), ErrorIs(model::ErrDocumentClosed));
//   EXPECT_THAT(parse("x"), HasErrorText(HasSubstr("unexpected")));
// A failed match names the error text, so no `<< r.error().Text()` is needed.
#ifndef MORVIX_TESTS_TESTING_STATUS_MATCHERS_H_
#define MORVIX_TESTS_TESTING_STATUS_MATCHERS_H_

#include <gmock/gmock.h>

#include <concepts>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/error.h"

namespace morvix::testkit {

namespace internal {

template <typename R>
concept ResultLike = requires(const R& r) {
  r.has_value();
  { r.error() } -> std::convertible_to<const Error&>;
};

class IsOkMatcher {
 public:
  using is_gtest_matcher = void;
  template <ResultLike R>
  bool MatchAndExplain(const R& r, std::ostream* os) const {
    if (r.has_value()) return true;
    if (os != nullptr) *os << "which failed with \"" << r.error().Text() << "\"";
    return false;
  }
  void DescribeTo(std::ostream* os) const { *os << "succeeds"; }
  void DescribeNegationTo(std::ostream* os) const { *os << "fails"; }
};

template <typename R>
class IsOkAndHoldsImpl : public ::testing::MatcherInterface<R> {
 public:
  using Value = typename std::remove_cvref_t<R>::value_type;
  explicit IsOkAndHoldsImpl(::testing::Matcher<const Value&> inner)
      : inner_(std::move(inner)) {}
  bool MatchAndExplain(R r,
                       ::testing::MatchResultListener* listener) const override {
    if (!r.has_value()) {
      *listener << "which failed with \"" << r.error().Text() << "\"";
      return false;
    }
    return inner_.MatchAndExplain(*r, listener);
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "succeeds with a value that ";
    inner_.DescribeTo(os);
  }
  void DescribeNegationTo(std::ostream* os) const override {
    *os << "fails, or succeeds with a value that ";
    inner_.DescribeNegationTo(os);
  }

 private:
  ::testing::Matcher<const Value&> inner_;
};

template <typename Inner>
class IsOkAndHoldsMatcher {
 public:
  explicit IsOkAndHoldsMatcher(Inner inner) : inner_(std::move(inner)) {}
  template <typename R>
  operator ::testing::Matcher<R>() const {  // NOLINT: a polymorphic matcher
    using Value = typename std::remove_cvref_t<R>::value_type;
    return ::testing::Matcher<R>(new IsOkAndHoldsImpl<R>(
        ::testing::SafeMatcherCast<const Value&>(inner_)));
  }

 private:
  Inner inner_;
};

// Matches an Error, or a failed Result/Status by its error.
template <typename Check>
class ErrorMatcher {
 public:
  using is_gtest_matcher = void;
  ErrorMatcher(Check check, std::string description)
      : check_(std::move(check)), description_(std::move(description)) {}
  bool MatchAndExplain(const Error& err, std::ostream* os) const {
    if (os != nullptr) *os << "whose text is \"" << err.Text() << "\"";
    return check_(err, os);
  }
  template <ResultLike R>
  bool MatchAndExplain(const R& r, std::ostream* os) const {
    if (r.has_value()) {
      if (os != nullptr) *os << "which succeeded";
      return false;
    }
    return MatchAndExplain(r.error(), os);
  }
  void DescribeTo(std::ostream* os) const { *os << "fails " << description_; }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "does not fail " << description_;
  }

 private:
  Check check_;
  std::string description_;
};

}  // namespace internal

inline internal::IsOkMatcher IsOk() { return {}; }

template <typename Inner>
internal::IsOkAndHoldsMatcher<Inner> IsOkAndHolds(Inner inner) {
  return internal::IsOkAndHoldsMatcher<Inner>(std::move(inner));
}

// A failure whose chain holds `sentinel` (by identity, see morvix::Is).
inline auto ErrorIs(const Error& sentinel) {
  auto check = [sentinel](const Error& err, std::ostream*) {
    return Is(err, sentinel);
  };
  return internal::ErrorMatcher<decltype(check)>(
      check, "with an error derived from \"" + sentinel.Text() + "\"");
}

// A failure whose whole text matches `inner` (a string or a string matcher).
template <typename Inner>
auto HasErrorText(Inner inner) {
  ::testing::Matcher<const std::string&> m =
      ::testing::MatcherCast<const std::string&>(inner);
  auto check = [m](const Error& err, std::ostream*) {
    return m.Matches(err.Text());
  };
  return internal::ErrorMatcher<decltype(check)>(
      check, "with a text that " + ::testing::DescribeMatcher<const std::string&>(m));
}

// The value of a Result, or T{} after failing the test where it was asked
// (for set-up steps: `int64_t id = OK(q_->CreateThing(...));`).
template <typename T>
T OkAt(Result<T> r, const char* file, int line) {
  if (!r.has_value()) {
    ADD_FAILURE_AT(file, line) << r.error().Text();
    return T{};
  }
  return std::move(*r);
}
inline void OkAt(const Status& s, const char* file, int line) {
  if (!s.has_value()) ADD_FAILURE_AT(file, line) << s.error().Text();
}

// The `ID` field of every row, in order.
template <typename Id = int64_t, typename Rows>
std::vector<Id> RowIds(const Rows& rows) {
  std::vector<Id> ids;
  for (const auto& r : rows) ids.push_back(r.ID);
  return ids;
}

}  // namespace morvix::testkit

#define OK(expr) ::morvix::testkit::OkAt((expr), __FILE__, __LINE__)
#define ASSERT_OK(expr) ASSERT_THAT((expr), ::morvix::testkit::IsOk())
#define EXPECT_OK(expr) EXPECT_THAT((expr), ::morvix::testkit::IsOk())
// Asserts that `expr` succeeds and moves its value into `lhs` (which may
// declare a variable).
#define ASSERT_OK_AND_ASSIGN(lhs, expr)                                     \
  MORVIX_TESTING_ASSIGN_(MORVIX_TESTING_CONCAT_(morvix_result_, __LINE__), \
                         lhs, expr)
#define MORVIX_TESTING_CONCAT_(a, b) MORVIX_TESTING_CONCAT2_(a, b)
#define MORVIX_TESTING_CONCAT2_(a, b) a##b
#define MORVIX_TESTING_ASSIGN_(r, lhs, expr)                 \
  auto r = (expr);                                          \
  ASSERT_THAT(r, ::morvix::testkit::IsOk());                \
  lhs = std::move(*r)

#endif  // MORVIX_TESTS_TESTING_STATUS_MATCHERS_H_

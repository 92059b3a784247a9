// The in-line part of a node object's guards (see model/content_node.h and
// content_node_row.cc, which holds the rule): the lock every operation on a
// node begins with, and the checks on a read's fast path. Included by
// content_node.h only.
#ifndef MORVIX_MODEL_CONTENT_NODE_GUARDS_H_
#define MORVIX_MODEL_CONTENT_NODE_GUARDS_H_

#include <type_traits>
#include <utility>

#include "model/content_node.h"

namespace morvix::model {

inline bool ContentNode::StaleLocked() const {
  return lock_->RolledBackSince(fresh_.epoch()) || fresh_.text_unread();
}

inline Status ContentNode::PresentLocked() const {
  if (fresh_.gone() && record_.Row.ID != 0) [[unlikely]] {
    return Fail(ErrNodeGone);
  }
  return {};
}

inline Status ContentNode::CatchUpLocked(bool with_text) const {
  if (lock_ == nullptr || !lock_->RolledBackSince(fresh_.epoch())) [[likely]] {
    return {};
  }
  return RefreshLocked(with_text);
}

inline void ContentNode::WrittenLocked() {
  fresh_.SetUnwritten(0);
  if (made_in_.kept_types() != nullptr) made_in_.Reset();
}

inline ContentNode::ReadGuard ContentNode::FieldsLock() const {
  ReadGuard guard(lock_);
  if (lock_ != nullptr && StaleLocked()) [[unlikely]] {
    CatchUpForRead(guard);
  }
  return guard;
}

inline bool ContentNode::UnsettledLocked() const {
  return fresh_.gone_or_text_unread() || lock_->RolledBackSince(fresh_.epoch());
}

inline Status ContentNode::ReadyForRead(ReadGuard& guard) const {
  if (lock_ != nullptr && UnsettledLocked()) [[unlikely]] {
    return SettleForRead(guard);
  }
  return {};
}

inline Result<ContentNode::ReadGuard> ContentNode::ReadLockOneStatement()
    const {
  ReadGuard guard(lock_);
  MORVIX_TRY(ReadyForRead(guard));
  return guard;
}

inline Result<DocumentLock::FramedSwitchingGuard> ContentNode::ReadLock()
    const {
  ReadGuard guard = MORVIX_TRY(ReadLockOneStatement());
  return DocumentLock::FramedSwitchingGuard{std::move(guard), db::ReadFrame()};
}

template <typename Fn>
auto ContentNode::WithRecord(Fn&& fn) const
    -> Result<std::invoke_result_t<Fn, const NodeRecord&>> {
  // The guard is kept here, not handed out in a Result: a field's read is
  // the hottest path there is.
  ReadGuard guard(lock_);
  MORVIX_TRY(ReadyForRead(guard));
  return std::forward<Fn>(fn)(std::as_const(record_));
}

template <typename Access, typename Fn>
auto ContentNode::WithRepos(Access access, Fn&& fn) const
    -> decltype(std::forward<Fn>(fn)(std::declval<RepositoryManager&>())) {
  auto guard = MORVIX_TRY(Hold(access));
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  return std::forward<Fn>(fn)(*links().repos);
}

template <typename Access, typename Fn>
auto ContentNode::WithManager(Access access, Fn&& fn) const
    -> decltype(std::forward<Fn>(fn)(std::declval<RepositoryManager&>())) {
  auto guard = MORVIX_TRY(Hold(access));
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsManagerLocked());
  return std::forward<Fn>(fn)(*links().repos);
}

inline bool ContentNode::KnownPresent() const {
  return lock_ == nullptr ||
         (!fresh_.gone() && !lock_->RolledBackSince(fresh_.epoch()));
}

inline Status ContentNode::CheckPresent(bool replacing_text) const {
  if (KnownPresent()) return {};
  return CheckPresentSlow(replacing_text);
}

}  // namespace morvix::model

#endif  // MORVIX_MODEL_CONTENT_NODE_GUARDS_H_

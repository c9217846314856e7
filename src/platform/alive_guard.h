#pragma once
// AliveGuard: deferred calls that run only while their owner still exists.
// An owner holds one as a member and wraps every callback it hands to a
// timer, a queue, a worker's reply or an observer with `bind`; once the owner
// is destroyed those callbacks do nothing.
//
// Thread rules: `bind`'s callables must run on the owner's thread (where it is
// also destroyed); `watch` may be read from any thread.

#include <memory>
#include <utility>

namespace platform {

template <typename Owner>
class AliveGuard {
  public:
    explicit AliveGuard(Owner& owner) : self_(std::make_shared<Owner*>(&owner)) {}
    AliveGuard(const AliveGuard&) = delete;
    AliveGuard& operator=(const AliveGuard&) = delete;

    // A callable that, given `args`, runs `action(owner, args...)` if the
    // owner is still there, and otherwise does nothing.
    template <typename Action>
    auto bind(Action action) const {
        return [weak = std::weak_ptr<Owner*>(self_),
                action = std::move(action)](auto&&... args) mutable {
            if (auto self = weak.lock()) {
                action(**self, std::forward<decltype(args)>(args)...);
            }
        };
    }

    // Expires when the owner goes: for a thread that waits on the owner and
    // must stop waiting then.
    std::weak_ptr<const void> watch() const { return self_; }

  private:
    std::shared_ptr<Owner*> self_;
};

}  // namespace platform

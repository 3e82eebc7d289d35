#pragma once
// A value behind a lock that becomes unusable when a holder fails (an
// exception leaves the scope that holds it): the state it guards may then be
// half-changed, so later users answer with their own texts instead.
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvel::desktop {

template <class T>
class Guarded {
  public:
    class Access {
      public:
        Access(Guarded& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Access(Access&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        Access& operator=(Access&&) = delete;
        ~Access() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->unusable_ = true;
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

      private:
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    // Takes the lock; empty (and the lock released) when it is unusable.
    std::optional<Access> lock() {
        Access access(*this);
        if (unusable_) return std::nullopt;
        return std::optional<Access>(std::move(access));
    }

  private:
    std::mutex mutex_;
    bool unusable_ = false;
    T value_{};
};

}  // namespace quorvel::desktop

#pragma once
// Work on one document may take only so much memory, whatever the document
// holds. A few kilobytes of PDF can make the object model build gigabytes of
// objects, by paths no check before loading can foresee, so the limit sits
// where memory is taken: every allocation the work makes through operator new
// is counted against the budget of the thread that makes it, and one that
// would pass it fails as the system's own allocation failure does
// (std::bad_alloc). A budget that was passed, or an allocation that failed,
// stays on record, so that work which caught the failure and went on (the
// object model turns an object it could not load into null) is still refused.
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "Result.h"

namespace quorvel {

struct MemoryBudget;

// What one document's work may take. Measured on real documents: manuals of
// 6 to 13 MB, each a few hundred thousand objects, take 360 to 650 MiB on the
// heap at their peak, scans and image documents under 50 MiB. Work stopped at
// this budget stays under 1 GiB of resident memory.
inline constexpr std::uint64_t DOCUMENT_MEMORY_BUDGET = 800ull << 20;

// All budgets together (the workers of a batch run at once) take no more than
// this: half of the machine's memory, but never less than one budget.
std::uint64_t shared_memory_ceiling();
// Lets tests set another ceiling; answers the one it replaces.
std::uint64_t set_shared_memory_ceiling(std::uint64_t bytes);

// Counts this thread's allocations against `limit` bytes while it lives.
// Budgets do not nest: within one, a second scope changes nothing.
class MemoryBudgetScope {
  public:
    explicit MemoryBudgetScope(std::uint64_t limit = DOCUMENT_MEMORY_BUDGET);
    ~MemoryBudgetScope();
    MemoryBudgetScope(const MemoryBudgetScope&) = delete;
    MemoryBudgetScope& operator=(const MemoryBudgetScope&) = delete;

    // True once an allocation was refused, or failed, under this budget.
    bool exceeded() const;
    // The most the work held at once, to within a few MiB.
    std::uint64_t peak() const;
    // The out-of-memory error that the work ends with once it was exceeded.
    std::string error_text() const;

  private:
    MemoryBudget* budget_;
    bool owner_;
};

// Memory a library takes past operator new (the JPEG decoder's own buffers),
// counted against the thread's budget while the reservation lives; the
// library is then held to the amount reserved.
class MemoryReservation {
  public:
    MemoryReservation() = default;
    MemoryReservation(MemoryReservation&& other) noexcept;
    MemoryReservation& operator=(MemoryReservation&&) = delete;
    ~MemoryReservation();

  private:
    friend std::optional<MemoryReservation> reserve_memory(std::uint64_t bytes);
    MemoryBudget* budget_ = nullptr;
    std::int64_t bytes_ = 0;
};
// None when `bytes` do not fit what the budget has left: the caller does
// without (a JPEG that large is left as it is) and the work goes on.
std::optional<MemoryReservation> reserve_memory(std::uint64_t bytes);

// Fails with the out-of-memory error when the budget of the work this thread
// runs was passed: what the work read or built is then not to be trusted or
// delivered. Succeeds outside any budget.
Result<void> memory_budget_kept();

// Runs `work` (returning a Result) under a budget of `limit` bytes; its
// result, or the out-of-memory error when the budget was passed, whatever
// the work answered. Inside another budget, runs it under that one.
template <class Work>
auto within_memory_budget(Work&& work, std::uint64_t limit = DOCUMENT_MEMORY_BUDGET)
    -> decltype(std::forward<Work>(work)()) {
    using Answer = decltype(std::forward<Work>(work)());
    MemoryBudgetScope scope(limit);
    try {
        Answer answer = std::forward<Work>(work)();
        if (!scope.exceeded()) return answer;
    } catch (const std::bad_alloc&) {
    }
    return Answer(fail(scope.error_text()));
}

}  // namespace quorvel

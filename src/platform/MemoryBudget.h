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
// An allocation made too near the end of the thread's stack is refused the
// same way: the object model follows some chains of objects by recursion
// before any walk of ours can bound them, and the work then fails as invalid
// ("The PDF's objects nest too deeply to be read") instead of the program.
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Result.h"

namespace quorvel {

struct MemoryBudget;

// What one document's work may take at least. Measured on real documents:
// manuals of 6 to 13 MB, each a few hundred thousand objects, take 360 to 650
// MiB on the heap at their peak, scans and image documents under 50 MiB. Work
// stopped at this budget stays under 1 GiB of resident memory.
inline constexpr std::uint64_t DOCUMENT_MEMORY_BUDGET = 800ull << 20;
// The budget grows by this much for every byte the work reads as input (each
// PDF it opens, each image it converts; a file a merge is given twice counts
// twice): a large sound document needs more than the floor, while a hostile
// file of a few kilobytes still gets only the floor. Measured on 786 real PDFs
// (every texlive manual over 500 KB, other Debian manuals, the development
// corpus), heap at the peak per byte of input: compress at most 133 (a 1.5 MB
// glossary sample), the other one-file readers at most 71; a merge of two
// files 134 (hyperref.pdf and sourcexint.pdf), of one file with itself 168
// (inputenx.pdf, 0.9 MB). The largest manuals' needs: source3.pdf (7.3 MB)
// merged with itself 1,776 MiB, and with glossaries-extra-manual.pdf (13.2 MB)
// 1,592 MiB. This leaves half as much again over the densest.
inline constexpr std::uint64_t INPUT_MEMORY_MULTIPLE = 256;

// What a budget of `floor` comes to for `input_bytes` of input, before the
// shared ceiling caps it.
std::uint64_t memory_budget_for(std::uint64_t input_bytes, std::uint64_t floor = DOCUMENT_MEMORY_BUDGET,
                                std::uint64_t multiple = INPUT_MEMORY_MULTIPLE);

// All budgets together (the workers of a batch run at once) take no more than
// this: half of the memory the machine can give this program (its physical
// memory, or the lower limit of the control groups that hold it, as in a
// container), but never less than one budget's floor. No budget grows past it.
std::uint64_t shared_memory_ceiling();
// That ceiling on a machine of `physical` bytes (0 when unknown) whose control
// groups limit the program to `group_limit`.
std::uint64_t memory_ceiling_for(std::uint64_t physical, std::optional<std::uint64_t> group_limit);
// The most that all budgets together took from the ceiling at once, to
// within a few MiB each: what they counted at the program's peak.
std::uint64_t shared_memory_peak();
// Lets tests set another ceiling; answers the one it replaces.
std::uint64_t set_shared_memory_ceiling(std::uint64_t bytes);

// What the work reads: the budget's growth, and the words its error uses.
enum class MemoryInput { Pdf, Image };

// Counts this thread's allocations against a budget of `floor` bytes, and
// `multiple` more for every byte of input, while it lives. Budgets do not
// nest: within one, a second scope changes nothing.
class MemoryBudgetScope {
  public:
    explicit MemoryBudgetScope(std::uint64_t floor = DOCUMENT_MEMORY_BUDGET,
                               std::uint64_t multiple = INPUT_MEMORY_MULTIPLE);
    ~MemoryBudgetScope();
    MemoryBudgetScope(const MemoryBudgetScope&) = delete;
    MemoryBudgetScope& operator=(const MemoryBudgetScope&) = delete;

    // True once an allocation was refused, or failed, under this budget.
    bool exceeded() const;
    // True when the only refusal came from the shared ceiling: other work
    // held it, and the work would have fitted its own budget so far.
    bool refused_for_sharing_only() const;
    // Forgets a refusal, for work that starts over once what it built is gone
    // (every allocation of the failed attempt freed); the inputs stay counted.
    void start_over();
    // Work refused by the shared ceiling although nothing it shares it with
    // could give memory back (it ran alone) needs more than it may have: the
    // refusal counts as its own budget's.
    void take_refusal_as_its_own();
    // The most the work held at once, to within a few MiB.
    std::uint64_t peak() const;
    // What the work may take now: the floor and what its inputs added.
    std::uint64_t limit() const;
    // The out-of-memory error that the work ends with once it was exceeded.
    std::string error_text() const;

  private:
    MemoryBudget* budget_;
    bool owner_;
};

// The work of this thread has opened an input of `bytes` bytes, the file
// (`device`, `inode`): its budget grows by its multiple of them, once for
// each file however often it is opened one after another. Work that holds
// the same file open several times at once (a merge given one file twice)
// counts each further copy with its own number `copy`. Nothing outside a
// budget.
void count_memory_budget_input(MemoryInput kind, std::uint64_t device, std::uint64_t inode, std::uint64_t bytes,
                               unsigned copy = 0);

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
// without (a JPEG that large is left as it is) and the work goes on. When only
// the shared ceiling cannot give them, the work is refused as reserve_headroom
// below refuses it.
std::optional<MemoryReservation> reserve_memory(std::uint64_t bytes);

// Room for a piece of work whose needs are known before it starts (an image:
// its decoder, pixels, working copies and encoded output): while the
// headroom lives, the work's allocations up to that much more than was in use
// when it was taken are sure to be granted, so that a piece that fits is
// decided whole and one that does not is never begun.
class MemoryHeadroom {
  public:
    MemoryHeadroom() = default;
    MemoryHeadroom(MemoryHeadroom&& other) noexcept;
    MemoryHeadroom& operator=(MemoryHeadroom&&) = delete;
    ~MemoryHeadroom();

  private:
    friend std::optional<MemoryHeadroom> reserve_headroom(std::uint64_t bytes);
    MemoryBudget* budget_ = nullptr;
    std::int64_t held_before_ = 0;
};
// None when `bytes` more than the work holds now would pass its budget: the
// caller leaves the piece undone and the work goes on. When only the shared
// ceiling cannot give them, the work is refused as any allocation refused
// there is (so that what the work decides never depends on what runs beside
// it), and none is answered as well.
std::optional<MemoryHeadroom> reserve_headroom(std::uint64_t bytes);

// For a library call that cannot take a refused allocation (the object
// model's writer ends the program when one reaches a function of it that may
// not throw): while this lives, the thread's allocations are counted and a
// budget passed is recorded, but none is refused. Only for a call whose
// allocations are bounded by what the work already holds; the work fails
// afterwards as any work past its budget does.
class MemoryRefusalsPostponed {
  public:
    MemoryRefusalsPostponed();
    ~MemoryRefusalsPostponed();
    MemoryRefusalsPostponed(const MemoryRefusalsPostponed&) = delete;
    MemoryRefusalsPostponed& operator=(const MemoryRefusalsPostponed&) = delete;

  private:
    MemoryBudget* budget_;
    bool before_ = false;
};

// Fails with the out-of-memory error when the budget of the work this thread
// runs was passed: what the work read or built is then not to be trusted or
// delivered. Succeeds outside any budget.
Result<void> memory_budget_kept();

// Runs `work` (returning a Result) under a budget of `floor` bytes, and more
// for its inputs; its result, or the out-of-memory error when the budget was
// passed, whatever the work answered. Inside another budget, runs it under
// that one. Work that takes the scope may look at its budget as it goes.
template <class Work>
auto within_memory_budget(Work&& work, std::uint64_t floor = DOCUMENT_MEMORY_BUDGET) {
    MemoryBudgetScope scope(floor);
    auto run = [&] {
        if constexpr (std::is_invocable_v<Work, MemoryBudgetScope&>) return std::forward<Work>(work)(scope);
        else return std::forward<Work>(work)();
    };
    using Answer = decltype(run());
    try {
        Answer answer = run();
        if (!scope.exceeded()) return answer;
    } catch (const std::bad_alloc&) {
    }
    return Answer(fail(scope.error_text()));
}

}  // namespace quorvel

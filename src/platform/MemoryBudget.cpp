#include "MemoryBudget.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "Memory.h"

namespace quorvel {

namespace {

// Allocations up to this size may still be made, up to RESERVE past the
// limit (or past what the work held when the shared ceiling refused it), so
// that unwinding work (error texts, the object model's warnings) does not
// fail in its turn; past the limit, larger ones fail at once, which ends work
// that caught one failure and tries again.
constexpr std::int64_t SMALL = 4096;
constexpr std::int64_t RESERVE = 16 << 20;
// Budgets take from the shared ceiling in steps of this much, so that the
// workers of a batch do not meet on one counter at every allocation.
constexpr std::int64_t STEP = 8 << 20;
// Free pages that the allocator may keep, as the budgets gave them back:
// while the process is at the ceiling, and at any time.
constexpr std::int64_t KEPT_FREE = 32 << 20;
constexpr std::int64_t KEPT_AT_MOST = 256 << 20;
// What a piece of work that took less than this freed stays with its thread's
// arena for the next piece.
constexpr std::int64_t KEPT_FOR_NEXT = 64 << 20;
// The free pages that a piece of work's arena keeps are looked at every time
// it has freed this much, and go back to the system once there are more than
// this, a sixteenth of what the work holds and twice what it took since the
// last look: long work that frees and takes blocks of ever other sizes (a
// split of a thousand parts) would otherwise keep gigabytes that it does not
// hold, while pages the work takes again as fast as it frees them (a writer
// copying one large stream after another) would only be faulted in again.
constexpr std::int64_t FREED_BETWEEN_LOOKS = 32 << 20;
constexpr std::int64_t KEPT_FREE_BY_WORK = 32 << 20;
// Stack kept free below the deepest point work may allocate at: the object
// model reads some chains of objects by recursion, before any walk of ours
// can look at them, and every level allocates; refused there, the recursion
// unwinds (at most a quarter of a small stack).
constexpr std::size_t STACK_RESERVE = 256 << 10;

}  // namespace

struct MemoryBudget {
    std::int64_t floor = 0;
    std::int64_t multiple = 0;  // bytes of budget for every byte of input
    std::int64_t limit = 0;     // the floor and what the inputs added
    std::int64_t used = 0;  // net bytes taken under this budget; only its own thread touches it
    std::int64_t peak = 0;  // kept where more is granted: within a step of the real one
    std::int64_t granted = 0;  // taken from the shared ceiling
    std::int64_t held = 0;     // a headroom's promise: what is granted stays at least this
    // Allocations that keep `used` within this need no further thought: the
    // least of the limit and what is granted; below zero once exceeded.
    std::int64_t room = 0;
    bool exceeded = false;        // something was refused or failed
    bool over_limit = false;      // the budget itself was passed
    bool shared_refused = false;  // the shared ceiling, not the budget, was reached
    bool system_refused = false;  // the system had no memory to give
    bool postponed = false;       // refusals are recorded, not made
    bool stack_refused = false;   // an allocation came too near the end of the thread's stack
    // Allocations made below this address are refused: the work nests too
    // deep for its thread's stack. 0 where the stack is not known.
    std::uintptr_t stack_floor = 0;
    // What the work held when the shared ceiling first refused it: its
    // reserve for unwinding starts there, not at its own limit.
    std::int64_t refused_at = INT64_MAX;
    // What the work may still free before its arena's free pages are looked at.
    std::int64_t freed_until_look = FREED_BETWEEN_LOOKS;
    // What the work took since its arena's free pages were last looked at.
    std::int64_t taken_since_look = 0;
    // The inputs counted so far, each file once, and what they were.
    struct Input {
        std::uint64_t device, inode;
        unsigned copy;
        bool operator==(const Input&) const = default;
    };
    std::vector<Input> inputs;
    std::uint64_t input_bytes = 0;
    int pdfs = 0;
    int images = 0;
};

namespace {

// Static TLS of the program itself: reading it never allocates.
thread_local MemoryBudget* current [[gnu::tls_model("initial-exec")]] = nullptr;

std::atomic<std::int64_t> shared_granted{0};
std::atomic<std::int64_t> shared_peak{0};
std::atomic<std::int64_t> given_back_since_purge{0};
std::atomic<std::int64_t> ceiling{0};  // 0 until first asked

// Asked before any budget counts, and never while one allocates: it reads
// files, without allocating itself.
std::int64_t machine_ceiling() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t physical = pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * page : 0;
    return static_cast<std::int64_t>(memory_ceiling_for(physical, control_group_memory_limit()));
}

std::int64_t ceiling_now() {
    std::int64_t value = ceiling.load(std::memory_order_relaxed);
    if (value == 0) {
        std::int64_t expected = 0;
        value = machine_ceiling();
        if (!ceiling.compare_exchange_strong(expected, value)) value = expected;
    }
    return value;
}

void update_room(MemoryBudget& budget) {
    budget.room = budget.exceeded ? -1 : std::min(budget.limit, budget.granted);
}

void refused_for_sharing(MemoryBudget& budget) {
    budget.exceeded = budget.shared_refused = true;
    budget.refused_at = std::min(budget.refused_at, budget.used);
    update_room(budget);
}

// The process holds what the budgets count and what its allocator keeps free
// for later blocks: at most what the budgets gave back since the allocator
// last gave its free pages to the system. Before the budgets take `more`,
// those pages go back once there are KEPT_AT_MOST of them, or KEPT_FREE when
// the process would otherwise pass the ceiling (fewer are not worth the page
// faults of taking them again).
void keep_process_within_ceiling(std::int64_t more) {
    const std::int64_t kept = given_back_since_purge.load(std::memory_order_relaxed);
    if (kept < KEPT_FREE) return;
    if (kept < KEPT_AT_MOST && static_cast<std::int64_t>(resident_memory()) + more <= ceiling_now()) return;
    given_back_since_purge.store(0, std::memory_order_relaxed);
    give_free_memory_back();
}

// Takes from the shared ceiling what `used` needs beyond what is granted: a
// step at a time, but never past the budget's own limit, so that work alone
// under the ceiling is never refused by it. Past the ceiling (`force`), only
// what is needed.
bool grant(MemoryBudget& budget, std::int64_t used, bool force) {
    const std::int64_t stepped = budget.granted + (used - budget.granted + STEP - 1) / STEP * STEP;
    const std::int64_t need = force ? used - budget.granted
                                    : std::min(stepped, std::max(budget.limit, used)) - budget.granted;
    const std::int64_t before = shared_granted.fetch_add(need, std::memory_order_relaxed);
    if (!force && before + need > ceiling_now()) {
        shared_granted.fetch_sub(need, std::memory_order_relaxed);
        return false;
    }
    budget.granted += need;
    const std::int64_t now = before + need;
    for (std::int64_t seen = shared_peak.load(std::memory_order_relaxed);
         now > seen && !shared_peak.compare_exchange_weak(seen, now, std::memory_order_relaxed);) {
    }
    // Once a step: past the limit and the ceiling, what the reserve takes
    // comes a block at a time.
    if (need >= STEP) keep_process_within_ceiling(need);
    return true;
}

// An allocation of `n` that does not fit the room: more from the shared
// ceiling, the reserve for small ones, or a refusal.
[[gnu::noinline]] bool admit(MemoryBudget& budget, std::int64_t n) {
    const std::int64_t after = budget.used + n;
    // Read again once a refusal moved where the reserve starts.
    auto may_pass = [&] {
        return budget.postponed || (n <= SMALL && after <= std::min(budget.limit, budget.refused_at) + RESERVE);
    };
    if (budget.exceeded || after > budget.limit) {
        if (after > budget.limit) budget.over_limit = true;
        budget.exceeded = true;
        if (!may_pass()) {
            update_room(budget);
            return false;
        }
    }
    if (after > budget.granted && !grant(budget, after, false)) {
        refused_for_sharing(budget);
        if (!may_pass()) return false;
        grant(budget, after, true);
    }
    update_room(budget);
    // Past what was granted before (a step at a time): the peak, to within a step.
    budget.peak = std::max(budget.peak, after);
    budget.used = after;
    return true;
}

// What the work keeps granted: what it uses, or what a headroom promised.
inline std::int64_t kept(const MemoryBudget& budget) { return std::max({budget.used, budget.held, std::int64_t{0}}); }

[[gnu::noinline]] void give_back(MemoryBudget& budget) {
    const std::int64_t spare = budget.granted - kept(budget);
    const std::int64_t back = (spare - STEP) / STEP * STEP;
    budget.granted -= back;
    shared_granted.fetch_sub(back, std::memory_order_relaxed);
    given_back_since_purge.fetch_add(back, std::memory_order_relaxed);
    update_room(budget);
}

// `n` bytes go back; what is granted but far from needed goes back to the
// shared ceiling.
[[gnu::noinline]] void look_at_free_pages(MemoryBudget& budget) {
    budget.freed_until_look = FREED_BETWEEN_LOOKS;
    const std::int64_t kept = std::max({KEPT_FREE_BY_WORK, budget.used / 16, 2 * budget.taken_since_look});
    budget.taken_since_look = 0;
    if (static_cast<std::int64_t>(thread_free_memory()) > kept) give_thread_memory_back();
}

inline void release(MemoryBudget& budget, std::int64_t n) {
    budget.used -= n;
    if ((budget.freed_until_look -= n) < 0) [[unlikely]]
        look_at_free_pages(budget);
    if (budget.granted - budget.used > 2 * STEP && budget.granted - budget.held > 2 * STEP) [[unlikely]]
        give_back(budget);
}

// An allocation deep in the stack: refused, so that the recursion making it
// unwinds instead of running off the end of the stack, and the work fails.
[[gnu::noinline]] bool admit_near_stack_end(MemoryBudget& budget) {
    budget.exceeded = budget.stack_refused = true;
    update_room(budget);
    return budget.postponed;
}

// Where allocations of this thread stop being granted: a reserve above the
// low end of its stack. Asks the system, which may allocate: never while a
// budget counts.
std::uintptr_t stack_floor_of_this_thread() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    if (!known || size == 0) return 0;
    return reinterpret_cast<std::uintptr_t>(low) + std::min(STACK_RESERVE, size / 4);
}

// The system's allocation failed: the new handler may make room, as the
// standard operator new lets it.
void* allocation_failed(std::size_t n, std::size_t alignment, bool nothrow);

inline void* system_allocate(std::size_t n, std::size_t alignment) {
    return alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__
               ? std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment)
               : std::malloc(n);
}

// The common case inline: no budget, or room within it.
inline void* allocate(std::size_t size, std::size_t alignment, bool nothrow) {
    const std::size_t n = size == 0 ? 1 : size;
    MemoryBudget* budget = current;
    if (budget) {
        if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < budget->stack_floor) [[unlikely]] {
            if (!admit_near_stack_end(*budget)) {
                if (nothrow) return nullptr;
                throw std::bad_alloc();
            }
        }
        const auto wanted = static_cast<std::int64_t>(n);
        if (budget->used + wanted > budget->room) [[unlikely]] {
            if (!admit(*budget, wanted)) {
                if (nothrow) return nullptr;
                throw std::bad_alloc();
            }
            budget->used -= wanted;  // counted below, at its real size
        }
        void* p = system_allocate(n, alignment);
        if (!p) [[unlikely]] {
            // The system refused: a failure all the same, even when the work catches it.
            budget->exceeded = budget->system_refused = true;
            update_room(*budget);
            return allocation_failed(n, alignment, nothrow);
        }
        // Counted as the allocator's real size, as the release will be.
        const auto taken = static_cast<std::int64_t>(::malloc_usable_size(p));
        budget->used += taken;
        budget->taken_since_look += taken;
        return p;
    }
    if (void* p = system_allocate(n, alignment)) [[likely]]
        return p;
    return allocation_failed(n, alignment, nothrow);
}

void* allocation_failed(std::size_t n, std::size_t alignment, bool nothrow) {
    for (;;) {
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
            if (nothrow) return nullptr;
            throw std::bad_alloc();
        }
        if (nothrow) {
            try {
                handler();
            } catch (...) {
                return nullptr;
            }
        } else {
            handler();
        }
        // The handler made room, or so it says: try again, counted as before.
        MemoryBudget* budget = current;
        if (budget && !admit(*budget, static_cast<std::int64_t>(n))) {
            if (nothrow) return nullptr;
            throw std::bad_alloc();
        }
        void* p = system_allocate(n, alignment);
        if (budget)
            budget->used += (p ? static_cast<std::int64_t>(::malloc_usable_size(p)) : 0) - static_cast<std::int64_t>(n);
        if (p) return p;
    }
}

// Says what ran out, in the words of what the work reads. A refusal that no
// budget recorded (std::bad_alloc thrown by a library) is the system's.
std::string out_of_memory_text(const MemoryBudget& budget) {
    if (budget.stack_refused) return "invalid_pdf|The PDF's objects nest too deeply to be read";
    const std::string prefix = "out_of_memory|Not enough memory: ";
    if (!budget.over_limit) {
        if (budget.shared_refused)
            return prefix + "the documents being processed at once need more than " +
                   std::to_string(ceiling_now() >> 20) + " MiB";
        return prefix + "the system has no more memory to give";
    }
    const std::string allowed = " MiB allowed for ";
    const std::string mib = std::to_string(budget.limit >> 20);
    if (budget.images == 0 && budget.pdfs == 1)
        return prefix + "this PDF needs more than the " + mib + allowed + "one document";
    if (budget.images == 0 && budget.pdfs > 1) return prefix + "these PDFs need more than the " + mib + allowed + "them";
    if (budget.pdfs == 0 && budget.images == 1) return prefix + "this image needs more than the " + mib + allowed + "it";
    if (budget.pdfs == 0 && budget.images > 1)
        return prefix + "these images need more than the " + mib + allowed + "them";
    return prefix + "this work needs more than the " + mib + allowed + "it";
}

void deallocate(void* p) noexcept {
    if (!p) return;
    if (MemoryBudget* budget = current) release(*budget, static_cast<std::int64_t>(::malloc_usable_size(p)));
    std::free(p);
}

}  // namespace

std::uint64_t memory_ceiling_for(std::uint64_t physical, std::optional<std::uint64_t> group_limit) {
    // In a container the machine's memory is not ours to take.
    const std::uint64_t memory = group_limit && (physical == 0 || *group_limit < physical) ? *group_limit : physical;
    return std::max<std::uint64_t>(memory / 2, DOCUMENT_MEMORY_BUDGET);
}

std::uint64_t shared_memory_ceiling() { return static_cast<std::uint64_t>(ceiling_now()); }

std::uint64_t shared_memory_peak() { return static_cast<std::uint64_t>(shared_peak.load(std::memory_order_relaxed)); }

std::uint64_t set_shared_memory_ceiling(std::uint64_t bytes) {
    const std::int64_t before = ceiling_now();
    ceiling.store(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
    return static_cast<std::uint64_t>(before);
}

MemoryBudgetScope::MemoryBudgetScope(std::uint64_t floor, std::uint64_t multiple)
    : budget_(current), owner_(current == nullptr) {
    if (!owner_) return;
    ceiling_now();  // read before anything counts
    budget_ = new MemoryBudget;  // made before the budget counts
    budget_->stack_floor = stack_floor_of_this_thread();
    budget_->floor = budget_->limit = static_cast<std::int64_t>(floor);
    budget_->multiple = static_cast<std::int64_t>(multiple);
    current = budget_;
}

MemoryBudgetScope::~MemoryBudgetScope() {
    if (!owner_) return;
    current = nullptr;
    shared_granted.fetch_sub(budget_->granted, std::memory_order_relaxed);
    // What large work freed is not kept for work that may never come; what
    // small work freed is kept for the next (a batch of small files would
    // otherwise fault its pages in again for every file), and goes back when
    // the process is at the ceiling.
    if (budget_->peak >= KEPT_FOR_NEXT) give_thread_memory_back();
    else given_back_since_purge.fetch_add(budget_->granted, std::memory_order_relaxed);
    delete budget_;
}

bool MemoryBudgetScope::exceeded() const { return budget_->exceeded; }

bool MemoryBudgetScope::refused_for_sharing_only() const {
    return budget_->shared_refused && !budget_->over_limit && !budget_->system_refused && !budget_->stack_refused;
}

void MemoryBudgetScope::start_over() {
    MemoryBudget& budget = *budget_;
    budget.exceeded = budget.over_limit = budget.shared_refused = budget.system_refused = false;
    budget.refused_at = INT64_MAX;
    update_room(budget);
    give_back(budget);
}

void MemoryBudgetScope::take_refusal_as_its_own() {
    if (budget_->shared_refused) budget_->over_limit = true;
}

std::uint64_t MemoryBudgetScope::limit() const { return static_cast<std::uint64_t>(budget_->limit); }

std::uint64_t MemoryBudgetScope::peak() const { return static_cast<std::uint64_t>(std::max<std::int64_t>(budget_->peak, 0)); }

std::string MemoryBudgetScope::error_text() const { return out_of_memory_text(*budget_); }

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryReservation::~MemoryReservation() {
    if (budget_) release(*budget_, bytes_);
}

namespace {

// Whether the budget can grow to `after` bytes in use. Beyond its limit the
// piece is not begun, and the budget stays as it was; a shared ceiling that
// cannot give the memory refuses the work as it would an allocation.
bool can_grow_to(MemoryBudget& budget, std::int64_t after) {
    if (budget.exceeded || after > budget.limit) return false;
    if (after > budget.granted && !grant(budget, after, false)) {
        refused_for_sharing(budget);
        return false;
    }
    return true;
}

std::int64_t clamped(std::uint64_t bytes) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, std::uint64_t{1} << 62));
}

}  // namespace

std::optional<MemoryReservation> reserve_memory(std::uint64_t bytes) {
    MemoryReservation reservation;
    MemoryBudget* budget = current;
    if (!budget) return reservation;
    const std::int64_t wanted = clamped(bytes);
    const std::int64_t after = budget->used + wanted;
    if (!can_grow_to(*budget, after)) return std::nullopt;
    update_room(*budget);
    budget->used = after;
    budget->peak = std::max(budget->peak, after);
    reservation.budget_ = budget;
    reservation.bytes_ = wanted;
    return reservation;
}

MemoryHeadroom::MemoryHeadroom(MemoryHeadroom&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), held_before_(std::exchange(other.held_before_, 0)) {}

MemoryHeadroom::~MemoryHeadroom() {
    if (!budget_) return;
    budget_->held = held_before_;
    if (budget_->granted - kept(*budget_) > 2 * STEP) give_back(*budget_);
}

std::optional<MemoryHeadroom> reserve_headroom(std::uint64_t bytes) {
    MemoryHeadroom headroom;
    MemoryBudget* budget = current;
    if (!budget) return headroom;
    const std::int64_t after = std::max<std::int64_t>(budget->used, 0) + clamped(bytes);
    if (!can_grow_to(*budget, after)) return std::nullopt;
    update_room(*budget);
    headroom.budget_ = budget;
    headroom.held_before_ = budget->held;
    budget->held = std::max(budget->held, after);
    return headroom;
}

void count_memory_budget_input(MemoryInput kind, std::uint64_t device, std::uint64_t inode, std::uint64_t bytes,
                               unsigned copy) {
    MemoryBudget* budget = current;
    if (!budget) return;
    const MemoryBudget::Input file{device, inode, copy};
    if (std::find(budget->inputs.begin(), budget->inputs.end(), file) != budget->inputs.end()) return;
    budget->inputs.push_back(file);
    (kind == MemoryInput::Pdf ? budget->pdfs : budget->images) += 1;
    budget->input_bytes += bytes;
    // Never past the shared ceiling, which one budget alone may fill.
    const std::uint64_t cap = static_cast<std::uint64_t>(std::max(budget->floor, ceiling_now()));
    const std::uint64_t grown = memory_budget_for(budget->input_bytes, static_cast<std::uint64_t>(budget->floor),
                                                  static_cast<std::uint64_t>(budget->multiple));
    budget->limit = std::max(budget->limit, static_cast<std::int64_t>(std::min(grown, cap)));
    update_room(*budget);
}

std::uint64_t memory_budget_for(std::uint64_t input_bytes, std::uint64_t floor, std::uint64_t multiple) {
    constexpr std::uint64_t most = std::uint64_t{1} << 62;  // saturates far past any machine
    if (multiple > 0 && input_bytes > (most - std::min(floor, most)) / multiple) return most;
    return floor + input_bytes * multiple;
}

MemoryRefusalsPostponed::MemoryRefusalsPostponed() : budget_(current) {
    if (budget_) before_ = std::exchange(budget_->postponed, true);
}

MemoryRefusalsPostponed::~MemoryRefusalsPostponed() {
    if (budget_) budget_->postponed = before_;
}

Result<void> memory_budget_kept() {
    const MemoryBudget* budget = current;
    if (budget && budget->exceeded) return fail(out_of_memory_text(*budget));
    return {};
}

}  // namespace quorvel

// Every allocation through operator new passes the budget of its thread.
void* operator new(std::size_t n) { return quorvel::allocate(n, 0, false); }
void* operator new[](std::size_t n) { return quorvel::allocate(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return quorvel::allocate(n, 0, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return quorvel::allocate(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) { return quorvel::allocate(n, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) {
    return quorvel::allocate(n, static_cast<std::size_t>(a), false);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return quorvel::allocate(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return quorvel::allocate(n, static_cast<std::size_t>(a), true);
}
void operator delete(void* p) noexcept { quorvel::deallocate(p); }
void operator delete[](void* p) noexcept { quorvel::deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { quorvel::deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { quorvel::deallocate(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { quorvel::deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { quorvel::deallocate(p); }
void operator delete(void* p, std::align_val_t) noexcept { quorvel::deallocate(p); }
void operator delete[](void* p, std::align_val_t) noexcept { quorvel::deallocate(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { quorvel::deallocate(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { quorvel::deallocate(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { quorvel::deallocate(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { quorvel::deallocate(p); }

#include "MemoryBudget.h"

#include "Memory.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace quorvel;

namespace {

constexpr std::uint64_t MiB = 1u << 20;

// Allocates `bytes` and touches nothing: the budget counts what is taken. The
// pointer escapes, so that the compiler cannot leave the allocation out.
std::unique_ptr<char[]> take(std::uint64_t bytes) {
    char* p = new char[bytes];
    asm volatile("" : : "g"(p) : "memory");
    return std::unique_ptr<char[]>(p);
}

}  // namespace

TEST(MemoryBudget, RefusesWhatWouldPassItAndRemembersItAfterwards) {
    MemoryBudgetScope scope(16 * MiB);
    auto first = take(10 * MiB);
    EXPECT_FALSE(scope.exceeded());
    EXPECT_THROW(take(10 * MiB), std::bad_alloc);
    EXPECT_TRUE(scope.exceeded());
    first.reset();
    // Room again, but the work that met its limit is over: only the small
    // allocations that unwinding needs still pass.
    EXPECT_THROW(take(1 * MiB), std::bad_alloc);
    EXPECT_NO_THROW(take(100));
    EXPECT_EQ(memory_budget_kept().error(),
              "out_of_memory|Not enough memory: this work needs more than the 16 MiB allowed for it");
}

TEST(MemoryBudget, WhatIsFreedMakesRoomAgain) {
    MemoryBudgetScope scope(16 * MiB);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::unique_ptr<char[]>> pieces;
        for (int i = 0; i < 100; ++i) pieces.push_back(take(100 * 1024));
    }
    EXPECT_FALSE(scope.exceeded());
    EXPECT_TRUE(memory_budget_kept());
    EXPECT_GE(scope.peak(), 8 * MiB);
    EXPECT_LE(scope.peak(), 16 * MiB);
}

// Work that catches the failure and answers as if nothing happened (as the
// object model does when it reads an object it could not build as null) is
// refused all the same.
TEST(MemoryBudget, ACaughtFailureStillFailsTheWork) {
    auto swallowing = [] () -> Result<int> {
        try {
            take(64 * MiB);
        } catch (const std::bad_alloc&) {
        }
        return 42;
    };
    auto answer = within_memory_budget(swallowing, 32 * MiB);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              "out_of_memory|Not enough memory: this work needs more than the 32 MiB allowed for it");
    EXPECT_EQ(within_memory_budget([] { return Result<int>(7); }, 32 * MiB).value_or(0), 7);
    // A failure that no budget refused (a library's own) is the system's.
    auto thrown = within_memory_budget([]() -> Result<int> { throw std::bad_alloc(); }, 32 * MiB);
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), "out_of_memory|Not enough memory: the system has no more memory to give");
    // Outside the budget nothing is counted.
    EXPECT_NO_THROW(take(64 * MiB));
    EXPECT_TRUE(memory_budget_kept());
}

TEST(MemoryBudget, OnlyTheThreadThatRunsTheWorkIsCounted) {
    MemoryBudgetScope scope(16 * MiB);
    std::thread([] { take(64 * MiB); }).join();
    EXPECT_FALSE(scope.exceeded());
    // Within a budget a second scope changes nothing.
    MemoryBudgetScope inner(1024 * MiB);
    EXPECT_THROW(take(64 * MiB), std::bad_alloc);
    EXPECT_TRUE(scope.exceeded());
    EXPECT_TRUE(inner.exceeded());
}

// What a piece of work freed goes back to the system when it ends, also what
// lies beneath a block that outlives the work (its answer), where a heap that
// only shrinks from its top keeps it, and what it freed last, too little for
// long work's look at its free pages.
TEST(MemoryBudget, WhatTheWorkFreedGoesBackWhenItEnds) {
    // Blocks of a size, taken in this order and freed in it.
    struct Blocks {
        int count;
        std::uint64_t size;
    };
    const std::vector<std::vector<Blocks>> cases = {
        // Objects of a document, and buffers of its streams.
        {{96 * 1024, 1024}, {8, 4 * MiB}},
        // A stream's buffer, then 30 MiB of objects.
        {{1, 40 * MiB}, {30 * 1024, 1024}},
    };
    for (const auto& blocks : cases) {
        // On a thread of its own, as a worker of a batch.
        std::thread([&blocks] {
            give_free_memory_back();
            const std::uint64_t before = resident_memory();
            std::unique_ptr<char[]> answer;
            {
                MemoryBudgetScope scope(256 * MiB);
                std::vector<std::unique_ptr<char[]>> pieces;
                std::uint64_t taken = 0;
                for (const auto& [count, size] : blocks)
                    for (int i = 0; i < count; ++i) {
                        pieces.push_back(take(size));
                        std::memset(pieces.back().get(), 1, size);
                        taken += size;
                    }
                ASSERT_GT(resident_memory(), before + taken / 4 * 3);
                answer = take(64);
            }
            EXPECT_LT(resident_memory(), before + 8 * MiB) << blocks.front().count << " blocks first";
        }).join();
    }
}

// Long work (a split of a thousand parts) frees and takes blocks all along:
// what it freed goes back to the system as it goes, so that the allocator's
// free pages never grow far past a share of what the work holds.
TEST(MemoryBudget, WhatLongWorkFreesGoesBackAsItRuns) {
    std::thread([] {
        MemoryBudgetScope scope(512 * MiB);
        std::vector<std::unique_ptr<char[]>> pieces;
        for (int i = 0; i < 256; ++i) {
            pieces.push_back(take(MiB));
            std::memset(pieces.back().get(), 1, MiB);
        }
        give_thread_memory_back();
        pieces.clear();
        // A look at every 32 MiB freed gives back what is kept past 32 MiB.
        EXPECT_LE(thread_free_memory(), 64 * MiB);
    }).join();
}

// Other work, on a thread of its own under a budget of its own, holding
// `bytes` until it is let go.
class OtherWork {
  public:
    explicit OtherWork(std::uint64_t bytes)
        : thread_([this, bytes] {
              MemoryBudgetScope scope(48 * MiB);
              auto held = take(bytes);
              holding_.set_value();
              done_.get_future().wait();
          }) {
        holding_.get_future().wait();
    }
    ~OtherWork() { let_go(); }
    void let_go() {
        if (!thread_.joinable()) return;
        done_.set_value();
        thread_.join();
    }

  private:
    std::promise<void> holding_, done_;
    std::thread thread_;
};

// The workers of a batch run at once: together they stay under one ceiling,
// each within its own budget.
TEST(MemoryBudget, BudgetsTogetherStayUnderTheSharedCeiling) {
    const std::uint64_t before = set_shared_memory_ceiling(64 * MiB);
    {
        OtherWork other(40 * MiB);
        MemoryBudgetScope scope(48 * MiB);
        EXPECT_THROW(take(40 * MiB), std::bad_alloc);
        EXPECT_EQ(scope.error_text(),
                  "out_of_memory|Not enough memory: the documents being processed at once need more than 64 MiB");
    }
    {
        MemoryBudgetScope scope(48 * MiB);
        EXPECT_NO_THROW(take(40 * MiB));
        EXPECT_FALSE(scope.exceeded());
    }
    set_shared_memory_ceiling(before);
}

// Once the shared ceiling refused work, its small allocations (for unwinding)
// take a reserve past what it held then, not the rest of its own budget.
TEST(MemoryBudget, AfterASharedRefusalSmallBlocksTakeOnlyTheReserve) {
    const std::uint64_t before = set_shared_memory_ceiling(64 * MiB);
    {
        OtherWork other(40 * MiB);
        MemoryBudgetScope scope(256 * MiB);
        std::vector<std::unique_ptr<char[]>> pieces;
        pieces.reserve(64 * 256);
        EXPECT_THROW(take(40 * MiB), std::bad_alloc);
        try {
            while (pieces.size() < 64 * 256) pieces.push_back(take(4096));
        } catch (const std::bad_alloc&) {
        }
        EXPECT_LE(pieces.size() * 4096, 16 * MiB);
        EXPECT_TRUE(scope.refused_for_sharing_only());
    }
    set_shared_memory_ceiling(before);
}

// A large document needs more than a small one: every input the work opens
// adds its multiple, once however often it is opened, and the error names
// what the work read.
TEST(MemoryBudget, GrowsWithWhatTheWorkReads) {
    struct Case {
        std::vector<MemoryInput> inputs;  // each a file of 4 MiB of its own
        std::uint64_t limit;
        std::string says;
    } cases[] = {
        {{}, 16, "this work needs more than the 16 MiB allowed for it"},
        {{MemoryInput::Pdf}, 32, "this PDF needs more than the 32 MiB allowed for one document"},
        {{MemoryInput::Pdf, MemoryInput::Pdf}, 48, "these PDFs need more than the 48 MiB allowed for them"},
        {{MemoryInput::Image}, 32, "this image needs more than the 32 MiB allowed for it"},
        {{MemoryInput::Image, MemoryInput::Image, MemoryInput::Image}, 64,
         "these images need more than the 64 MiB allowed for them"},
    };
    for (const auto& c : cases) {
        MemoryBudgetScope scope(16 * MiB, 4);
        std::uint64_t inode = 1;
        for (MemoryInput input : c.inputs) {
            count_memory_budget_input(input, 7, inode, 4 * MiB);
            count_memory_budget_input(input, 7, inode++, 4 * MiB);  // the same file again
        }
        EXPECT_EQ(scope.limit(), c.limit * MiB);
        EXPECT_NO_THROW(take(c.limit * MiB - 2 * MiB)) << c.says;
        EXPECT_THROW(take(c.limit * MiB + MiB), std::bad_alloc) << c.says;
        EXPECT_EQ(scope.error_text(), "out_of_memory|Not enough memory: " + c.says);
    }
    // Never past the shared ceiling, which one budget alone may fill.
    const std::uint64_t before = set_shared_memory_ceiling(64 * MiB);
    {
        MemoryBudgetScope scope(16 * MiB, 4);
        count_memory_budget_input(MemoryInput::Pdf, 7, 1, 1024 * MiB);
        EXPECT_EQ(scope.limit(), 64 * MiB);
        EXPECT_NO_THROW(take(60 * MiB));
    }
    set_shared_memory_ceiling(before);
}

// A piece of work whose needs are known (an image) is begun only when all of
// it fits; one that does not is left undone, and the work goes on unharmed.
TEST(MemoryBudget, HeadroomIsGivenWholeOrNotAtAll) {
    MemoryBudgetScope scope(32 * MiB);
    auto held = take(8 * MiB);
    EXPECT_FALSE(reserve_headroom(30 * MiB));
    EXPECT_FALSE(scope.exceeded());
    {
        auto headroom = reserve_headroom(20 * MiB);
        ASSERT_TRUE(headroom);
        std::vector<std::unique_ptr<char[]>> pieces;
        for (int i = 0; i < 5; ++i) pieces.push_back(take(4 * MiB));
    }
    EXPECT_FALSE(scope.exceeded());
    EXPECT_TRUE(memory_budget_kept());
}

// Whether other work, on a thread of its own under a budget of its own, is
// given `bytes` now.
bool other_work_given(std::uint64_t bytes) {
    return std::async(std::launch::async, [bytes] {
               MemoryBudgetScope scope(48 * MiB);
               try {
                   take(bytes);
                   return true;
               } catch (const std::bad_alloc&) {
                   return false;
               }
           }).get();
}

// What a headroom promises stays the work's while it lives, however little
// the work holds meanwhile: other work sharing the ceiling cannot take it.
TEST(MemoryBudget, AHeadroomKeepsItsMemoryFromOtherWork) {
    const std::uint64_t before = set_shared_memory_ceiling(64 * MiB);
    {
        MemoryBudgetScope scope(48 * MiB);
        auto headroom = reserve_headroom(40 * MiB);
        ASSERT_TRUE(headroom);
        take(MiB);  // freed at once: the work holds next to nothing
        EXPECT_FALSE(other_work_given(40 * MiB));
        std::vector<std::unique_ptr<char[]>> pieces;
        for (int i = 0; i < 9; ++i) pieces.push_back(take(4 * MiB));
        EXPECT_FALSE(scope.exceeded());
    }
    EXPECT_TRUE(other_work_given(40 * MiB));
    set_shared_memory_ceiling(before);
}

// Work refused only because other work held the shared ceiling is told so,
// and may start over once memory was given back.
TEST(MemoryBudget, ARefusalForSharingOnlyCanBeStartedOver) {
    const std::uint64_t before = set_shared_memory_ceiling(64 * MiB);
    {
        OtherWork other(40 * MiB);
        MemoryBudgetScope scope(48 * MiB);
        EXPECT_THROW(take(40 * MiB), std::bad_alloc);
        EXPECT_TRUE(scope.refused_for_sharing_only());
        other.let_go();
        scope.start_over();
        EXPECT_FALSE(scope.exceeded());
        EXPECT_NO_THROW(take(40 * MiB));
        EXPECT_TRUE(memory_budget_kept());
        // Its own budget passed is no refusal for sharing.
        EXPECT_THROW(take(50 * MiB), std::bad_alloc);
        EXPECT_FALSE(scope.refused_for_sharing_only());
    }
    set_shared_memory_ceiling(before);
}

// In a container the ceiling follows the control group's limit, the least of
// the group's and its ancestors'.
TEST(MemoryBudget, ControlGroupLimitsAreRead) {
    TestFolder dir;
    auto write = [&](const std::filesystem::path& relative, const std::string& text) {
        std::filesystem::create_directories((dir / relative).parent_path());
        std::ofstream(dir / relative) << text;
    };
    const std::string mount = (dir / "cgroup").string();
    struct Case {
        const char* membership;
        std::optional<std::uint64_t> limit;
    } cases[] = {
        {"0::/a/b\n", 3 * MiB},         // version 2: the least on the way up
        {"0::/a/c\n", 3 * MiB},         // a group that sets none inherits its parent's
        {"0::/\n", std::nullopt},       // the root sets none
        {"4:cpu,memory:/d\n0::/\n", 5 * MiB},  // version 1's hierarchy
        {"4:memory:/e\n", std::nullopt},        // version 1's "none" is a huge number
        {"", std::nullopt},
    };
    write("cgroup/a/memory.max", std::to_string(3 * MiB) + "\n");
    write("cgroup/a/b/memory.max", "max\n");
    write("cgroup/memory/d/memory.limit_in_bytes", std::to_string(5 * MiB) + "\n");
    write("cgroup/memory/e/memory.limit_in_bytes", "9223372036854771712\n");
    for (const auto& c : cases) {
        write("self-cgroup", c.membership);
        EXPECT_EQ(control_group_memory_limit((dir / "self-cgroup").c_str(), mount.c_str()), c.limit) << c.membership;
    }
    // The ceiling is half of the least the machine and the groups give, never
    // less than one budget's floor.
    constexpr std::uint64_t GiB = 1024 * MiB;
    struct Machine {
        std::uint64_t physical;
        std::optional<std::uint64_t> group_limit;
        std::uint64_t ceiling;
    } machines[] = {
        {16 * GiB, std::nullopt, 8 * GiB},
        {16 * GiB, 3 * GiB, 3 * GiB / 2},
        {16 * GiB, 64 * GiB, 8 * GiB},
        {0, 3 * GiB, 3 * GiB / 2},
        {16 * GiB, 100 * MiB, DOCUMENT_MEMORY_BUDGET},
    };
    for (const auto& m : machines)
        EXPECT_EQ(memory_ceiling_for(m.physical, m.group_limit), m.ceiling) << m.physical << " " << m.group_limit.value_or(0);
}

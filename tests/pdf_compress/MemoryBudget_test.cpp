#include "MemoryBudget.h"

#include <gtest/gtest.h>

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
              "out_of_memory|Not enough memory: this PDF needs more than the 16 MiB allowed for one document");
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
              "out_of_memory|Not enough memory: this PDF needs more than the 32 MiB allowed for one document");
    EXPECT_EQ(within_memory_budget([] { return Result<int>(7); }, 32 * MiB).value_or(0), 7);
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

// The workers of a batch run at once: together they stay under one ceiling,
// each within its own budget.
TEST(MemoryBudget, BudgetsTogetherStayUnderTheSharedCeiling) {
    const std::uint64_t before = set_shared_memory_ceiling(64 * MiB);
    std::promise<void> holding, done;
    std::thread first([&] {
        MemoryBudgetScope scope(48 * MiB);
        auto held = take(40 * MiB);
        holding.set_value();
        done.get_future().wait();
    });
    holding.get_future().wait();
    {
        MemoryBudgetScope scope(48 * MiB);
        EXPECT_THROW(take(40 * MiB), std::bad_alloc);
        EXPECT_EQ(scope.error_text(),
                  "out_of_memory|Not enough memory: the documents being processed at once need more than 64 MiB");
    }
    done.set_value();
    first.join();
    {
        MemoryBudgetScope scope(48 * MiB);
        EXPECT_NO_THROW(take(40 * MiB));
        EXPECT_FALSE(scope.exceeded());
    }
    set_shared_memory_ceiling(before);
}

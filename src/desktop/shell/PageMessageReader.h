#pragma once
// Reads the page's messages on a thread of its own, so that a large one never
// holds the window: one at a time in the order they came, with a bound on
// what may wait.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "CommandRunner.h"
#include "PageBridge.h"
#include "TaskPool.h"

namespace quorvel::desktop {

// What may wait to be read: two messages of the largest size, or this many
// small ones.
inline constexpr std::size_t PAGE_BYTES_WAITING_LIMIT = 2 * PAGE_MESSAGE_LIMIT;
inline constexpr std::size_t PAGE_MESSAGES_WAITING_LIMIT = 10000;
inline constexpr const char* PAGE_MESSAGES_WAITING_TEXT = "the page's messages arrive faster than they can be read";

class PageMessageReader {
  public:
    // Called on the reader's thread with each message read.
    using Take = std::function<void(PageMessage message, PageTextReply reply)>;
    // `post` runs a function on the window's thread, the only one on which
    // a reply is made.
    PageMessageReader(PostToMain post, Take take);

    // Called on the window's thread; a message that cannot be read is
    // answered with the reason.
    void read(std::string text, PageTextReply reply);

  private:
    PostToMain post_;
    Take take_;
    std::shared_ptr<std::atomic<std::size_t>> waiting_bytes_;
    TaskPool reader_{1, PAGE_MESSAGES_WAITING_LIMIT};
};

}  // namespace quorvel::desktop

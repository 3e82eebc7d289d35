/*
 * Message texts are accepted on the window's thread and parsed on a pool of one thread. Parsed
 * messages go on to take_ from there, while failures are posted back to the window's thread.
 * waiting_bytes_ covers texts from acceptance until their parse ends, and both threads change it.
 */
#include "PageMessageReader.h"

#include <exception>
#include <utility>

#include "Memory.h"

namespace quorvel::desktop {

namespace {

// A message this large leaves enough freed memory behind to give it back.
constexpr std::size_t LARGE_PAGE_MESSAGE = std::size_t{1} << 20;

}  // namespace

PageMessageReader::PageMessageReader(PostToMain post, Take take)
    : post_(std::move(post)), take_(std::move(take)), waiting_bytes_(std::make_shared<std::atomic<std::size_t>>(0)) {}

void PageMessageReader::read(std::string text, PageTextReply reply) {
    if (auto size = check_page_message_size(text.size()); !size) return reply(std::unexpected(size.error()));
    const std::size_t bytes = text.size();
    if (*waiting_bytes_ + bytes > PAGE_BYTES_WAITING_LIMIT)
        return reply(std::unexpected(std::string(PAGE_MESSAGES_WAITING_TEXT)));
    *waiting_bytes_ += bytes;
    // The task holds copies and a share of the counter, so it does not touch this object. The
    // reply is copied, not moved, because a refused submit still needs it below.
    auto queued = reader_.submit([post = post_, take = take_, waiting = waiting_bytes_, text = std::move(text), bytes,
                                  reply]() mutable {
        Result<PageMessage> message = fail("the page's message could not be read");
        try {
            message = parse_page_message(text);
        } catch (const std::exception& e) {
            message = fail(std::string("the page's message could not be read: ") + e.what());
        }
        // Swapping with an empty string releases the buffer, which clear() may keep. It comes
        // before the subtraction, so room is not offered while the text still takes memory.
        std::string().swap(text);
        *waiting -= bytes;
        if (bytes >= LARGE_PAGE_MESSAGE) give_free_memory_back();
        if (message) return take(std::move(*message), std::move(reply));
        post([reply = std::move(reply), error = message.error()] { reply(std::unexpected(error)); });
    });
    if (!queued) {
        *waiting_bytes_ -= bytes;
        // Already on the window's thread, so the reply needs no post.
        reply(std::unexpected(std::string(PAGE_MESSAGES_WAITING_TEXT)));
    }
}

}  // namespace quorvel::desktop

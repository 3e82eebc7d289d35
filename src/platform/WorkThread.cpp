/*
 * Starts a pthread with a chosen stack size and hands it its body on the heap. The new thread owns
 * the body only once pthread_create has succeeded; until then start() frees it on failure. A set
 * started_ means the handle must still be joined or detached, and either call clears it.
 */
#include "WorkThread.h"

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "FileSystem.h"

namespace quorvel {

namespace {

void* run_body(void* data) noexcept {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(data));
    (*body)();
    return nullptr;
}

}  // namespace

Result<WorkThread> WorkThread::start(std::function<void()> body, std::size_t stack_bytes) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) return fail(os_error_text(error));
    // An error is kept, not returned, so that the attributes are destroyed on every path: a stack
    // size refused with EINVAL skips pthread_create and fails below.
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    std::unique_ptr<std::function<void()>> owned;
    try {
        owned = std::make_unique<std::function<void()>>(std::move(body));
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    WorkThread thread;
    if (error == 0) error = pthread_create(&thread.thread_, &attributes, run_body, owned.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) return fail(os_error_text(error));
    // Only drops the pointer, so the thread may already have freed the body.
    owned.release();  // the thread's own now
    thread.started_ = true;
    return thread;
}

WorkThread::WorkThread(WorkThread&& other) noexcept
    : thread_(other.thread_), started_(std::exchange(other.started_, false)) {}

WorkThread& WorkThread::operator=(WorkThread&& other) noexcept {
    if (this != &other) {
        if (started_) detach();
        thread_ = other.thread_;
        started_ = std::exchange(other.started_, false);
    }
    return *this;
}

WorkThread::~WorkThread() {
    if (started_) detach();
}

void WorkThread::join() {
    if (!started_) return;
    pthread_join(thread_, nullptr);
    started_ = false;
}

void WorkThread::detach() {
    if (!started_) return;
    pthread_detach(thread_);
    started_ = false;
}

}  // namespace quorvel

#pragma once
// Threads started without a stack size of their own get `bytes` of stack
// while this lives: work that needs more fails on such a thread, and runs on
// one started with a stack of its own.
#include <pthread.h>

#include <cstddef>

namespace quorvel::test {

class DefaultThreadStack {
  public:
    explicit DefaultThreadStack(std::size_t bytes) {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t small;
        pthread_attr_init(&small);
        pthread_attr_setstacksize(&small, bytes);
        pthread_setattr_default_np(&small);
        pthread_attr_destroy(&small);
    }
    ~DefaultThreadStack() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    DefaultThreadStack(const DefaultThreadStack&) = delete;
    DefaultThreadStack& operator=(const DefaultThreadStack&) = delete;

  private:
    pthread_attr_t saved_;
};

}  // namespace quorvel::test

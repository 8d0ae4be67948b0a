#pragma once

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define ORVANT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANT_THREAD_SANITIZER 1
#endif
#endif

#ifdef ORVANT_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace orvant {

// Work to post to a Qt event loop from another thread. Qt's queue of posted events orders the post before
// the work under a lock of its own, inside Qt, which ThreadSanitizer cannot see (Qt is not instrumented):
// in a TSan build the work carries that order itself. Each copy the posting thread makes publishes its
// own address, the one the event loop later calls, so nothing is read before the order is taken and
// nothing but this post, its run and its end is ordered.
#ifdef ORVANT_THREAD_SANITIZER
template <class Work> class OrderedAfterPost {
public:
    explicit OrderedAfterPost(Work work)
        : work_(std::move(work)) {
        publish();
    }
    OrderedAfterPost(OrderedAfterPost&& other) noexcept
        : work_(std::move(other.work_)) {
        publish();
    }
    OrderedAfterPost(const OrderedAfterPost& other)
        : work_(other.work_) {
        publish();
    }
    OrderedAfterPost& operator=(const OrderedAfterPost&) = delete;
    // Qt may drop the work uncalled: its end is ordered after the post too.
    ~OrderedAfterPost() { __tsan_acquire(this); }

    void operator()() {
        __tsan_acquire(this);
        work_();
        // Qt's last reference to the work may go on the posting thread, after the run (an atomic count
        // inside Qt): the end is ordered after the run as well.
        __tsan_release(this);
    }

private:
    void publish() { __tsan_release(this); }

    Work work_;
};

template <class Work> auto orderedAfterPost(Work work) {
    return OrderedAfterPost<Work>(std::move(work));
}
#else
template <class Work> Work orderedAfterPost(Work work) {
    return work;
}
#endif

} // namespace orvant

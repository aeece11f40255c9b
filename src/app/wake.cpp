/*
 * Keeps one atomic waker; a single load serves null test and call.
 */
#include "app/wake.h"

#include <atomic>

namespace {
std::atomic<FrameWaker> current_waker{nullptr};
}

void set_frame_waker(FrameWaker waker) { current_waker.store(waker); }

void wake_frame()
{
    if (FrameWaker waker = current_waker.load()) waker();
}

#include "capture/lmgrabber/FlashGate.h"

#include <algorithm>

namespace lmgrabber {

void FlashGate::setInterval(int ms)
{
    std::lock_guard<std::mutex> lock(mutex);
    interval = std::chrono::milliseconds(std::max(ms, 0));
}

void FlashGate::restartLocked()
{
    due = std::max(due, Clock::now() + interval);
    changed.notify_all();
}

// Waits until the interval is over (and, when asked, no take is open) or limit passes.
bool FlashGate::waitDue(std::unique_lock<std::mutex>& lock, Clock::time_point limit, bool untilNoTake)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool open = now >= due && !(untilNoTake && takeOpen);
        if (open)
            return true;
        if (now >= limit)
            return false;
        // woken early when a frame moves the due time or ends the take
        changed.wait_until(lock, untilNoTake && takeOpen ? limit : std::min(limit, due));
    }
}

bool FlashGate::openTake(std::unique_lock<std::mutex>& lock)
{
    // one interval from the last end, and one more for a frame that arrives late while waiting
    if (!waitDue(lock, due + interval, false))
        return false;
    takeOpen = true;
    return true;
}

bool FlashGate::begin()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (takeOpen) {  // its frame never came
        takeOpen = false;
        restartLocked();
    }
    return openTake(lock);
}

bool FlashGate::beginOrJoin()
{
    std::unique_lock<std::mutex> lock(mutex);
    return takeOpen || openTake(lock);
}

void FlashGate::end()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!takeOpen)  // its frame came: the interval already counts from there
        return;
    takeOpen = false;
    restartLocked();
}

void FlashGate::frameArrived()
{
    std::lock_guard<std::mutex> lock(mutex);
    takeOpen = false;
    restartLocked();
}

bool FlashGate::waitOpen()
{
    std::unique_lock<std::mutex> lock(mutex);
    // as a take waits: the SDK may report the last frame a moment after its take returned
    return waitDue(lock, std::max(due, Clock::now()) + interval, true);
}

void FlashGate::continueFrom(FlashGate& previous)
{
    Clock::time_point previousDue;
    {
        std::lock_guard<std::mutex> lock(previous.mutex);
        previousDue = previous.due;
    }
    std::lock_guard<std::mutex> lock(mutex);
    due = std::max(due, previousDue);
    changed.notify_all();
}

}  // namespace lmgrabber

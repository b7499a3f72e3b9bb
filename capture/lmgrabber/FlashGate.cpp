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
    // one interval from the last end, and one more for a failed take's frame that arrives late while waiting
    if (!waitDue(lock, due + interval, false))
        return false;
    takeOpen = true;
    lateFrameDue = false;  // the next frame is this take's
    return true;
}

void FlashGate::failLocked()
{
    takeOpen = false;
    lateFrameDue = true;
    restartLocked();
}

bool FlashGate::begin()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (takeOpen)  // its frame never came
        failLocked();
    return openTake(lock);
}

bool FlashGate::beginOrJoin()
{
    std::unique_lock<std::mutex> lock(mutex);
    return takeOpen || openTake(lock);
}

void FlashGate::end(bool gotFrames)
{
    std::lock_guard<std::mutex> lock(mutex);
    // also when the report of its first frame ended the take a moment earlier: the take is over only now
    takeOpen = false;
    lateFrameDue = !gotFrames;
    restartLocked();
}

void FlashGate::fail()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (takeOpen)  // else its frame came: the interval already counts from there
        failLocked();
}

void FlashGate::frameArrived(bool forTake)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (takeOpen ? !forTake : !lateFrameDue)
        return;  // a frame no take asked for
    takeOpen = false;
    lateFrameDue = false;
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

#pragma once
// The minimum interval between the flashes of one camera. The flash fires with every frame the camera delivers, so
// the interval counts from the end of a take: its frame's arrival, or its failure, whichever comes last. A take
// begins once the interval since the last end has run out, and the gate stays shut while it is open.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lmgrabber {

class FlashGate {
public:
    using Clock = std::chrono::steady_clock;

    void setInterval(int ms);  // 0 or less: no interval
    // Begins a take once the interval has run out; a take still open is ended now, as failed, first. False when
    // the gate stays shut beyond that wait (frames kept coming).
    bool begin();
    // The same, but a take still open is joined: the frame taken now is the one that take waits for.
    bool beginOrJoin();
    void end();           // the open take is over without its frame: the interval counts from now
    void frameArrived();  // a frame came, and with it a flash: an open take ends, the interval counts from now
    // Waits for the gate to open (no take open and the interval over), with one interval to spare for a frame
    // arriving meanwhile; changes nothing.
    bool waitOpen();
    // Takes over the interval of the gate this one replaces, so a camera's new gate keeps its last flash.
    void continueFrom(FlashGate& previous);

private:
    bool waitDue(std::unique_lock<std::mutex>& lock, Clock::time_point limit, bool untilNoTake);
    bool openTake(std::unique_lock<std::mutex>& lock);
    void restartLocked();

    std::mutex mutex;
    std::condition_variable changed;
    Clock::duration interval{};
    Clock::time_point due{};  // no flash before this
    bool takeOpen = false;
};

}  // namespace lmgrabber

#pragma once
// The minimum interval between the flashes of one camera's takes. The interval counts from the end of a take: its
// frame's arrival, or its failure, whichever comes last; the frame of a failed take that arrives late starts it
// again. Frames that no take asked for (a trigger firing on its own) leave the gate alone. A take begins once the
// interval since the last end has run out.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lmgrabber {

class FlashGate {
public:
    using Clock = std::chrono::steady_clock;

    void setInterval(int ms);  // 0 or less: no interval
    // Begins a take whose frame arrives later (frameArrived) once the interval has run out; a take still open is
    // ended now, as failed, first. False when the gate stays shut beyond that wait.
    bool begin();
    // The same for a take the caller makes itself (end ends it), but a take still open is joined: the frame taken
    // now is the one that take waits for.
    bool beginOrJoin();
    // The caller's take is over, with its frames or not: the interval counts from now, and without them again
    // from a frame that comes late.
    void end(bool gotFrames);
    // The open armed take is over without its frame: the interval counts from now, and again from the frame
    // should it come late. Nothing when its frame came.
    void fail();
    // A frame came; forTake: it is the frame an armed take waits for. Ends that take, or restarts the interval
    // for the late frame of a failed one; any other frame changes nothing.
    void frameArrived(bool forTake);
    // Waits for the gate to open (no take open and the interval over), with one interval to spare for a frame
    // arriving meanwhile; changes nothing.
    bool waitOpen();
    // Takes over the interval of the gate this one replaces, so a camera's new gate keeps its last flash.
    void continueFrom(FlashGate& previous);

private:
    bool waitDue(std::unique_lock<std::mutex>& lock, Clock::time_point limit, bool untilNoTake);
    bool openTake(std::unique_lock<std::mutex>& lock);
    void restartLocked();
    void failLocked();

    std::mutex mutex;
    std::condition_variable changed;
    Clock::duration interval{};
    Clock::time_point due{};  // no take before this
    bool takeOpen = false;
    bool lateFrameDue = false;  // a failed take's frame may still come
};

}  // namespace lmgrabber

// The simulated camera SDK: one state for the whole process, shared by the camera library and by tests.
#include "platform/lucam/LucamSimulator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace lucamsim {
namespace {

// Error codes the simulation reports.
enum : uint32_t {
    // Codes stored in the thread-local last error; LucamGetLastError returns them after a failed
    // call.
    errorNoSuchIndex = 1,
    errorInvalidPixelFormat = 3,
    errorBusy = 5,
    errorNotRunning = 14,
    errorCameraNotFound = 18,
    errorTimeout = 19,
    errorNotSupported = 21,
    errorBadParameter = 29,
    errorOutOfBounds = 32,
    errorBadTarget = 45,
    errorDisconnected = 49,
    errorAlreadyOpen = 93,
};

// One value per calling thread, as a thread reads back only its own failures.
thread_local uint32_t lastError = 0;

// Progress of a LucamTakeFastFrame: waiting for a frame, filled, or ended by a dropped frame.
enum class TakeState { idle, waiting, done, dropped };

struct SimCamera {
    // Copied from the description; tests change its frame content, GPIO inputs and properties
    // while the camera runs.
    CameraSpec cameraSpec;
    CameraState state;
    // False once removeCamera ran; the camera stays in storage so that its handles report
    // errorDisconnected.
    bool connected = true;
    // Number of coming deliveries to drop, as set by dropFrames.
    int dropCount = 0;
    int corruptCount = 0;
    // Bytes of 0xEE appended to each of the next corruptCount frames.
    uint32_t corruptExtra = 0;
    // Callbacks by id; a std::map keeps them called in id order.
    std::map<int32_t, std::pair<LucamSnapshotCallback, void*>> callbacks;
    int32_t nextCallbackId = 1;
    uint64_t frameIndex = 0;
    // History of delivered frames, capped at 4096 entries.
    std::deque<Delivery> deliveries;
    // The caller's buffer while a take is waiting; it is cleared as soon as the take ends.
    unsigned char* takeBuffer = nullptr;
    TakeState take = TakeState::idle;

    std::size_t frameSize() const
    {
        // Pixel format 1 takes two bytes per pixel, the other formats one: for example 640×480 in
        // format 1 is 614400 bytes.
        return std::size_t(cameraSpec.width) * cameraSpec.height * (state.pixelFormat == 1 ? 2 : 1);
    }
};

struct Failure {
    // Name of the SDK function to fail.
    std::string call;
    uint32_t code;
    // A positive count is removed after that many failures; zero or less fails every call from
    // then on.
    int times;
    // Matching calls to let pass before failing.
    int skip;
};

// Joins the arguments with single spaces into the logged argument text; joined(5, 1.5f, 0) gives
// "5 1.5 0".
template <class... Args>
std::string joined(const Args&... args)
{
    std::ostringstream text;
    const char* separator = "";
    ((text << separator << args, separator = " "), ...);
    return text.str();
}

class Simulator {
public:
    Simulator() = default;
    // Tells the worker to stop and joins it, so the thread never outlives the state it reads.
    ~Simulator()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (worker.joinable())
            worker.join();
    }

    // Every entry point goes through here, so a description named by the environment is loaded
    // before the first use.
    std::unique_lock<std::mutex> lock()
    {
        std::unique_lock<std::mutex> guard(mutex);
        ensureLoaded();
        return guard;
    }

    // Logs the call; returns the injected error code for it, or 0.
    uint32_t enter(const char* name, std::string arguments)
    {
        // The call is logged before any injected failure, so tests also count calls that failed.
        log.push_back(Call{name, std::move(arguments), std::chrono::steady_clock::now()});
        // Only the first failure entry naming this call is considered; later entries for the same
        // call wait until it is gone.
        for (auto it = failures.begin(); it != failures.end(); ++it) {
            if (it->call != name)
                continue;
            // A skip lets this call pass without using up one of the failure's times.
            if (it->skip > 0) {
                --it->skip;
                return 0;
            }
            const uint32_t code = it->code;
            if (it->times > 0 && --it->times == 0)
                failures.erase(it);
            return code;
        }
        return 0;
    }

    SimCamera* camera(LucamHandle handle, uint32_t& code)
    {
        // An unknown handle, including one already closed, is a bad parameter.
        const auto it = handles.find(reinterpret_cast<uintptr_t>(handle));
        if (it == handles.end()) {
            code = errorBadParameter;
            return nullptr;
        }
        if (!it->second->connected) {
            code = errorDisconnected;
            return nullptr;
        }
        return it->second;
    }

    SimCamera& bySerial(uint32_t serial)
    {
        // Only connected cameras are found, so test helpers throw for a removed camera's serial.
        for (const auto& camera : storage)
            if (camera->cameraSpec.serial == serial && camera->connected)
                return *camera;
        throw std::out_of_range("no simulated camera with serial " + std::to_string(serial));
    }

    int add(const CameraSpec& cameraSpec)
    {
        auto camera = std::make_unique<SimCamera>();
        camera->cameraSpec = cameraSpec;
        camera->state.pixelFormat = cameraSpec.pixelFormat;
        connected.push_back(camera.get());
        storage.push_back(std::move(camera));
        // Returns the camera's 1-based number in the connected list, the number LucamCameraOpen
        // takes.
        return static_cast<int>(connected.size());
    }

    void queue(SimCamera* camera)
    {
        jobs.push_back(camera);
        // The SDK thread starts with the first queued frame, and runs until the simulator is
        // destroyed.
        if (!worker.joinable())
            worker = std::thread([this] { run(); });
        changed.notify_all();
    }

    void waitIdleLocked(std::unique_lock<std::mutex>& guard)
    {
        // Waits until no frame is queued and none is being delivered; the wait releases the mutex
        // meanwhile.
        changed.wait(guard, [this] { return jobs.empty() && !busy; });
    }

    // Releases `mutex`, then waits until no callback runs on the SDK's thread (unless called from it).
    void waitDispatch(std::unique_lock<std::mutex>& guard)
    {
        // On the worker, that is inside a callback, taking dispatchMutex would deadlock, so the
        // wait is skipped there.
        const bool onWorker = std::this_thread::get_id() == workerId;
        guard.unlock();
        if (!onWorker)
            std::lock_guard<std::mutex> wait(dispatchMutex);
    }

    void clear()
    {
        // Handles and failures go with the cameras; nextHandle keeps counting, so old handles stay
        // unknown.
        storage.clear();
        connected.clear();
        handles.clear();
        failures.clear();
        log.clear();
        // Marks the simulator as loaded so that the environment's description is not read again
        // after a reset.
        loaded = true;
    }

    void loadFileLocked(const std::string& path);

    std::mutex mutex;
    std::condition_variable changed;
    // Lock order is dispatchMutex before mutex: whoever holds mutex releases it before waiting on
    // dispatchMutex.
    std::mutex dispatchMutex;  // held by the SDK's thread while it runs callbacks
    std::vector<std::unique_ptr<SimCamera>> storage;
    std::vector<SimCamera*> connected;
    std::map<uintptr_t, SimCamera*> handles;
    // Handles count up from here and are never reused.
    uintptr_t nextHandle = 0x1000;
    std::vector<Failure> failures;
    std::vector<Call> log;
    std::deque<SimCamera*> jobs;
    // True while the worker delivers a frame with the mutex released; waitIdleLocked waits on it.
    bool busy = false;
    bool stopping = false;
    bool loaded = false;
    std::thread worker;
    // Stays default-constructed until the worker has started.
    std::thread::id workerId;

private:
    void ensureLoaded()
    {
        if (loaded)
            return;
        // Set before loading, so a failed load is not retried.
        loaded = true;
        const char* path = std::getenv("KESTRUNE_LUCAM_SIM");
        if (path && *path) {
            try {
                loadFileLocked(path);
            } catch (const std::exception&) {
                // an unreadable description connects no camera
            }
        }
    }

    void run();
    void deliver(SimCamera& camera, std::unique_lock<std::mutex>& guard);
};

// A global object, so that it is built when the SDK is loaded and outlives the camera library above it.
Simulator simulator;

void Simulator::run()
{
    std::unique_lock<std::mutex> guard(mutex);
    workerId = std::this_thread::get_id();
    for (;;) {
        changed.wait(guard, [this] { return stopping || !jobs.empty(); });
        if (stopping)
            return;
        // busy keeps waitIdle waiting through the gap where the mutex is released to keep the lock
        // order.
        busy = true;
        guard.unlock();
        {
            // dispatchMutex is taken first and then mutex, which keeps the order that waitDispatch
            // relies on.
            std::lock_guard<std::mutex> dispatch(dispatchMutex);
            guard.lock();
            // Checked again, as reset may have cleared the queue while the mutex was released.
            if (!jobs.empty()) {
                SimCamera* camera = jobs.front();
                jobs.pop_front();
                deliver(*camera, guard);
            }
        }
        // deliver returns with the mutex released when it ran callbacks, and still locked when it
        // returned early.
        if (!guard.owns_lock())
            guard.lock();
        busy = false;
        changed.notify_all();
    }
}

// Under `mutex` and `dispatchMutex`; runs the callbacks with `mutex` released.
void Simulator::deliver(SimCamera& camera, std::unique_lock<std::mutex>& guard)
{
    // A frame queued before fast frames stopped or the camera was removed is discarded without a
    // trace.
    if (!camera.connected || !camera.state.fastFrames)
        return;
    if (camera.dropCount > 0) {
        --camera.dropCount;
        // A dropped frame ends a software-triggered take at once, which then fails as a timeout.
        // With a hardware trigger the take keeps waiting for a later pulse.
        if (camera.take == TakeState::waiting && !camera.state.hwTrigger) {
            camera.take = TakeState::dropped;
            camera.takeBuffer = nullptr;
        }
        changed.notify_all();
        return;
    }
    const std::size_t size = camera.frameSize();
    std::vector<unsigned char> frame(size);
    const std::vector<unsigned char>& content = camera.cameraSpec.frame;
    // Without set content, frame bytes ramp from the frame index: frame 2 starts 2, 3, 4, and so
    // on. Set content repeats cyclically to fill the frame.
    for (std::size_t i = 0; i < size; ++i)
        frame[i] = content.empty() ? static_cast<unsigned char>((i + camera.frameIndex) & 0xFF)
                                   : content[i % content.size()];
    // The first four bytes carry the frame index, low byte first: index 258 gives 2, 1, 0, 0.
    if (camera.cameraSpec.numberedFrames)
        for (std::size_t i = 0; i < 4 && i < size; ++i)
            frame[i] = static_cast<unsigned char>(camera.frameIndex >> (8 * i));
    if (camera.corruptCount > 0) {
        --camera.corruptCount;
        // Callbacks receive the longer frame, but a waiting take gets only frameSize bytes.
        frame.resize(size + camera.corruptExtra, 0xEE);
    }
    if (camera.deliveries.size() == 4096)
        camera.deliveries.pop_front();
    camera.deliveries.push_back(
        Delivery{camera.frameIndex, std::chrono::steady_clock::now(), camera.take == TakeState::waiting});
    ++camera.frameIndex;
    ++camera.state.framesDelivered;
    if (camera.take == TakeState::waiting) {
        std::memcpy(camera.takeBuffer, frame.data(), size);
        camera.take = TakeState::done;
        camera.takeBuffer = nullptr;
    }
    // Callbacks are copied before the mutex is released, so a callback may add or remove callbacks
    // without disturbing this loop.
    std::vector<std::pair<LucamSnapshotCallback, void*>> targets;
    for (const auto& entry : camera.callbacks)
        targets.push_back(entry.second);
    changed.notify_all();
    // The mutex is released so callbacks can call the SDK; dispatchMutex stays held until run's
    // block ends.
    guard.unlock();
    for (const auto& target : targets)
        target.first(target.second, frame.data(), static_cast<uint32_t>(frame.size()));
}

float number(const boost::property_tree::ptree& tree, const char* key, float fallback)
{
    return tree.get<float>(key, fallback);
}

void Simulator::loadFileLocked(const std::string& path)
{
    boost::property_tree::ptree root;
    try {
        // All cameras are parsed before any state changes, so a description that throws leaves the
        // current cameras in place.
        boost::property_tree::read_json(path, root);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot read camera description " + path + ": " + e.what());
    }
    std::vector<CameraSpec> specs;
    const boost::property_tree::ptree none;
    const auto listed = root.get_child_optional("cameras");
    // A description without "cameras" leaves no camera connected.
    for (const auto& entry : listed ? *listed : none) {
        const auto& item = entry.second;
        CameraSpec cameraSpec;
        // "serial" has no default: a camera without it makes the whole load throw.
        cameraSpec.serial = item.get<uint32_t>("serial");
        cameraSpec.model = item.get<uint32_t>("model", cameraSpec.model);
        cameraSpec.firmware = item.get<uint32_t>("firmware", cameraSpec.firmware);
        cameraSpec.width = item.get<uint32_t>("width", cameraSpec.width);
        cameraSpec.height = item.get<uint32_t>("height", cameraSpec.height);
        cameraSpec.pixelFormat = item.get<uint32_t>("pixel_format", cameraSpec.pixelFormat);
        cameraSpec.gpioInputs = static_cast<unsigned char>(item.get<unsigned>("gpio_inputs", cameraSpec.gpioInputs));
        // Every loaded camera gets this property, 0 when the key is absent.
        cameraSpec.properties[colorFormat].value = item.get<float>("color_format", 0.0f);
        if (const auto rates = item.get_child_optional("frame_rates")) {
            cameraSpec.frameRates.clear();
            for (const auto& rate : *rates)
                cameraSpec.frameRates.push_back(rate.second.get_value<float>());
        }
        cameraSpec.numberedFrames = item.get<bool>("numbered_frames", false);
        if (const auto fill = item.get_optional<unsigned>("frame_fill"))
            cameraSpec.frame.assign(1, static_cast<unsigned char>(*fill));
        if (const auto properties = item.get_child_optional("properties")) {
            for (const auto& p : *properties) {
                // Property keys are decimal ids; a non-numeric key makes stoul throw and the load
                // fail.
                const uint32_t id = static_cast<uint32_t>(std::stoul(p.first));
                Property& property = cameraSpec.properties[id];
                property.value = number(p.second, "value", property.value);
                property.min = number(p.second, "min", property.min);
                property.max = number(p.second, "max", property.max);
                // The default falls back to the value just read, not to the previous default.
                property.defaultValue = number(p.second, "default", property.value);
            }
        }
        specs.push_back(cameraSpec);
    }
    // Open handles are dropped too, so they report errorBadParameter afterwards.
    storage.clear();
    connected.clear();
    handles.clear();
    for (const CameraSpec& cameraSpec : specs)
        add(cameraSpec);
}

bool failed(uint32_t code)
{
    // Records code for LucamGetLastError on this thread; the false return is the SDK's failure
    // result.
    lastError = code;
    return false;
}

int32_t failedCount(uint32_t code)
{
    // The form for calls that return a count or id, where -1 means failure.
    lastError = code;
    return -1;
}

}  // namespace

std::map<uint32_t, Property> defaultProperties()
{
    // Each property starts with its default equal to its value and with zero flags.
    auto p = [](float value, float min, float max) { return Property{value, min, max, value, 0}; };
    return {
        {brightness, p(0, -100, 100)},
        {contrast, p(1, 0, 10)},
        {hue, p(0, -180, 180)},
        {saturation, p(1, 0, 2)},
        {gamma, p(1, 0.1f, 5)},
        {exposureRange, p(10, 0, 1000)},
        {gainRange, p(1, 0.25f, 25)},
        {whiteBalanceRed, p(1.5f, 0.25f, 8)},
        {whiteBalanceBlue, p(1.25f, 0.25f, 8)},
        {whiteBalanceGreen1, p(1, 0.25f, 8)},
        {whiteBalanceGreen2, p(1, 0.25f, 8)},
        {exposure, p(10, 0, 1000)},
        {gain, p(1, 0.25f, 25)},
        {gainRed, p(1, 0.25f, 8)},
        {gainGreen1, p(1, 0.25f, 8)},
        {gainGreen2, p(1, 0.25f, 8)},
        {gainBlue, p(1, 0.25f, 8)},
        {colorFormat, p(0, 0, 19)},
        {snapshotClock, p(0, 0, 100)},
        {strobeDuration, p(0.5f, 0, 1000)},
    };
}

void reset()
{
    auto guard = simulator.lock();
    // Queued frames are dropped first, so the wait below covers only a delivery already under way.
    simulator.jobs.clear();
    simulator.waitIdleLocked(guard);
    simulator.clear();
}

void loadFile(const std::string& path)
{
    auto guard = simulator.lock();
    // Unlike the load from the environment, errors here propagate to the caller.
    simulator.loadFileLocked(path);
}

int addCamera(const CameraSpec& cameraSpec)
{
    auto guard = simulator.lock();
    return simulator.add(cameraSpec);
}

void removeCamera(uint32_t serial)
{
    auto guard = simulator.lock();
    // bySerial throws std::out_of_range when no connected camera has this serial; the same holds
    // for the helpers below.
    SimCamera& camera = simulator.bySerial(serial);
    // The camera stays stored, so its handles return errorDisconnected instead of pointing at
    // freed memory.
    camera.connected = false;
    auto& list = simulator.connected;
    list.erase(std::remove(list.begin(), list.end(), &camera), list.end());
}

void setFrameContent(uint32_t serial, const std::vector<unsigned char>& frame)
{
    auto guard = simulator.lock();
    simulator.bySerial(serial).cameraSpec.frame = frame;
}

void setGpioInputs(uint32_t serial, unsigned char inputs)
{
    auto guard = simulator.lock();
    simulator.bySerial(serial).cameraSpec.gpioInputs = inputs;
}

void setProperty(uint32_t serial, uint32_t property, const Property& value)
{
    auto guard = simulator.lock();
    simulator.bySerial(serial).cameraSpec.properties[property] = value;
}

void failCall(const std::string& call, uint32_t code, int times, int skip)
{
    auto guard = simulator.lock();
    // Entries are tried in the order added; see enter.
    simulator.failures.push_back(Failure{call, code, times, skip});
}

void clearFailures()
{
    auto guard = simulator.lock();
    simulator.failures.clear();
}

bool triggerPulse(uint32_t serial)
{
    auto guard = simulator.lock();
    SimCamera& camera = simulator.bySerial(serial);
    // A pulse counts only with the camera open, fast frames on and the hardware trigger set;
    // otherwise nothing is queued.
    if (!camera.state.open || !camera.state.fastFrames || !camera.state.hwTrigger)
        return false;
    simulator.queue(&camera);
    return true;
}

void dropFrames(uint32_t serial, int count)
{
    auto guard = simulator.lock();
    // Replaces any remaining count rather than adding to it.
    simulator.bySerial(serial).dropCount = count;
}

void corruptFrames(uint32_t serial, int count, uint32_t extraBytes)
{
    auto guard = simulator.lock();
    SimCamera& camera = simulator.bySerial(serial);
    camera.corruptCount = count;
    camera.corruptExtra = extraBytes;
}

void waitIdle()
{
    auto guard = simulator.lock();
    simulator.waitIdleLocked(guard);
}

std::thread::id sdkThreadId()
{
    auto guard = simulator.lock();
    // Returns a default id until the worker has started.
    return simulator.workerId;
}

std::vector<Delivery> deliveries(uint32_t serial)
{
    auto guard = simulator.lock();
    const std::deque<Delivery>& kept = simulator.bySerial(serial).deliveries;
    return std::vector<Delivery>(kept.begin(), kept.end());
}

CameraState cameraState(uint32_t serial)
{
    auto guard = simulator.lock();
    SimCamera& camera = simulator.bySerial(serial);
    CameraState state = camera.state;
    state.callbacks = static_cast<int>(camera.callbacks.size());
    return state;
}

float propertyValue(uint32_t serial, uint32_t property)
{
    auto guard = simulator.lock();
    // at() throws std::out_of_range for a property the camera lacks.
    return simulator.bySerial(serial).cameraSpec.properties.at(property).value;
}

std::vector<Call> calls()
{
    auto guard = simulator.lock();
    return simulator.log;
}

void clearCalls()
{
    auto guard = simulator.lock();
    simulator.log.clear();
}

int countCalls(const std::string& name, const std::string& arguments)
{
    auto guard = simulator.lock();
    return static_cast<int>(std::count_if(simulator.log.begin(), simulator.log.end(), [&](const Call& call) {
        // Empty arguments match every call of that name; otherwise the joined text must match
        // exactly, as "5 1.5 0".
        return call.name == name && (arguments.empty() || call.arguments == arguments);
    }));
}

}  // namespace lucamsim

using lucamsim::failed;
using lucamsim::failedCount;
using lucamsim::simulator;
using lucamsim::SimCamera;

// Holds the simulator mutex for the rest of the function and logs the call. It needs a failResult
// callable in scope, and an injected error returns before any argument is checked.
#define LUCAM_ENTER(name, ...)                                                                                    \
    auto guard = simulator.lock();                                                                               \
    if (const uint32_t injected = simulator.enter(name, lucamsim::joined(__VA_ARGS__)))                          \
        return failResult(injected);

// Declares code and camera; an unknown or disconnected handle fails through failResult.
#define LUCAM_CAMERA(handle)                                                                                      \
    uint32_t code = 0;                                                                                           \
    SimCamera* camera = simulator.camera(handle, code);                                                          \
    if (!camera)                                                                                                 \
        return failResult(code);

namespace {
struct BoolResult {
    // Failure result for SDK calls that return bool.
    bool operator()(uint32_t code) const { return failed(code); }
};
}  // namespace

extern "C" {

int32_t LucamNumCameras()
{
    auto failResult = failedCount;
    LUCAM_ENTER("LucamNumCameras", "");
    return static_cast<int32_t>(simulator.connected.size());
}

int32_t LucamEnumCameras(LucamVersion* versions, uint32_t count)
{
    auto failResult = failedCount;
    LUCAM_ENTER("LucamEnumCameras", count);
    if (!versions)
        return failResult(lucamsim::errorBadParameter);
    // At most count entries are filled, in connection order, and the number filled is returned.
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(simulator.connected.size()));
    for (uint32_t i = 0; i < n; ++i) {
        const lucamsim::CameraSpec& cameraSpec = simulator.connected[i]->cameraSpec;
        versions[i] = LucamVersion{cameraSpec.firmware, 0x10, 0x0506, 0x0506, cameraSpec.serial, 0};
    }
    return static_cast<int32_t>(n);
}

LucamHandle LucamCameraOpen(uint32_t number)
{
    auto failResult = [](uint32_t code) -> LucamHandle {
        failed(code);
        return nullptr;
    };
    LUCAM_ENTER("LucamCameraOpen", number);
    // Numbers are 1-based: 0 is errorNoSuchIndex, and one beyond the list is errorCameraNotFound.
    if (number == 0)
        return failResult(lucamsim::errorNoSuchIndex);
    if (number > simulator.connected.size())
        return failResult(lucamsim::errorCameraNotFound);
    SimCamera* camera = simulator.connected[number - 1];
    // A camera accepts only one open handle at a time.
    if (camera->state.open)
        return failResult(lucamsim::errorAlreadyOpen);
    camera->state.open = true;
    const uintptr_t handle = simulator.nextHandle++;
    simulator.handles[handle] = camera;
    return reinterpret_cast<LucamHandle>(handle);
}

bool LucamCameraClose(LucamHandle handle)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamCameraClose", "");
    // Looked up directly instead of through LUCAM_CAMERA, so a removed camera's handle can still
    // be closed.
    const auto it = simulator.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == simulator.handles.end())
        return failResult(lucamsim::errorBadParameter);
    SimCamera* camera = it->second;
    simulator.handles.erase(it);
    camera->state.open = false;
    camera->state.fastFrames = false;
    const bool hadCallbacks = !camera->callbacks.empty();
    camera->callbacks.clear();
    // After callbacks are cleared, waiting for the dispatch guarantees none of them runs once
    // close returns, unless close was called from a callback.
    if (hadCallbacks)
        simulator.waitDispatch(guard);
    return true;
}

bool LucamCameraReset(LucamHandle handle)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamCameraReset", "");
    LUCAM_CAMERA(handle);
    // Fast frames and callbacks are left as they are; only properties, pixel format and trigger
    // mode return to their defaults.
    for (auto& property : camera->cameraSpec.properties)
        property.second.value = property.second.defaultValue;
    camera->state.pixelFormat = camera->cameraSpec.pixelFormat;
    camera->state.hwTrigger = false;
    return true;
}

uint32_t LucamGetLastError()
{
    return lucamsim::lastError;
}

bool LucamGetCameraId(LucamHandle handle, uint32_t* id)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamGetCameraId", "");
    LUCAM_CAMERA(handle);
    if (!id)
        return failResult(lucamsim::errorBadParameter);
    *id = camera->cameraSpec.model;
    return true;
}

bool LucamGetFormat(LucamHandle handle, LucamFrameFormat* format, float* frameRate)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamGetFormat", "");
    LUCAM_CAMERA(handle);
    if (!format)
        return failResult(lucamsim::errorBadParameter);
    *format = LucamFrameFormat{0, 0, camera->cameraSpec.width, camera->cameraSpec.height, camera->state.pixelFormat, 1, 1, 1, 1};
    if (frameRate)
        *frameRate = camera->cameraSpec.frameRates.empty() ? 0.0f : camera->cameraSpec.frameRates.back();
    return true;
}

bool LucamPropertyRange(LucamHandle handle, uint32_t property, float* min, float* max, float* defaultValue,
                        int32_t* flags)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamPropertyRange", property);
    LUCAM_CAMERA(handle);
    const auto it = camera->cameraSpec.properties.find(property);
    if (it == camera->cameraSpec.properties.end())
        return failResult(lucamsim::errorNotSupported);
    // Each output is optional; null pointers are skipped.
    if (min)
        *min = it->second.min;
    if (max)
        *max = it->second.max;
    if (defaultValue)
        *defaultValue = it->second.defaultValue;
    if (flags)
        *flags = it->second.flags;
    return true;
}

bool LucamSetProperty(LucamHandle handle, uint32_t property, float value, int32_t flags)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamSetProperty", property, value, flags);
    LUCAM_CAMERA(handle);
    const auto it = camera->cameraSpec.properties.find(property);
    if (it == camera->cameraSpec.properties.end())
        return failResult(lucamsim::errorNotSupported);
    // Bounds are inclusive and NaN is rejected; with the default gain range, 0.25 and 25 pass and
    // 30 fails.
    if (std::isnan(value) || value < it->second.min || value > it->second.max)
        return failResult(lucamsim::errorOutOfBounds);
    it->second.value = value;
    it->second.flags = flags;
    return true;
}

bool LucamGetProperty(LucamHandle handle, uint32_t property, float* value, int32_t* flags)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamGetProperty", property);
    LUCAM_CAMERA(handle);
    const auto it = camera->cameraSpec.properties.find(property);
    if (it == camera->cameraSpec.properties.end())
        return failResult(lucamsim::errorNotSupported);
    if (value)
        *value = it->second.value;
    if (flags)
        *flags = it->second.flags;
    return true;
}

bool LucamEnableFastFrames(LucamHandle handle, const LucamSnapshot* settings)
{
    BoolResult failResult;
    // A null settings is logged as "-1 0" before it is rejected below.
    LUCAM_ENTER("LucamEnableFastFrames", settings ? settings->useHwTrigger : -1,
                settings ? settings->format.pixelFormat : 0u);
    LUCAM_CAMERA(handle);
    if (!settings)
        return failResult(lucamsim::errorBadParameter);
    if (camera->state.fastFrames)
        return failResult(lucamsim::errorBusy);
    // Only pixel formats 0 and 1 can be streamed.
    if (settings->format.pixelFormat > 1)
        return failResult(lucamsim::errorInvalidPixelFormat);
    camera->state.snapshot = *settings;
    camera->state.pixelFormat = settings->format.pixelFormat;
    camera->state.hwTrigger = settings->useHwTrigger != 0;
    camera->state.fastFrames = true;
    return true;
}

bool LucamDisableFastFrames(LucamHandle handle)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamDisableFastFrames", "");
    LUCAM_CAMERA(handle);
    camera->state.fastFrames = false;
    return true;
}

bool LucamTakeFastFrame(LucamHandle handle, unsigned char* data)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamTakeFastFrame", "");
    LUCAM_CAMERA(handle);
    // data must hold frameSize bytes for the current pixel format.
    if (!data)
        return failResult(lucamsim::errorBadParameter);
    if (!camera->state.fastFrames)
        return failResult(lucamsim::errorNotRunning);
    if (camera->take == lucamsim::TakeState::waiting)
        return failResult(lucamsim::errorBusy);
    camera->take = lucamsim::TakeState::waiting;
    camera->takeBuffer = data;
    // With the hardware trigger set, the frame comes only from triggerPulse.
    if (!camera->state.hwTrigger)
        simulator.queue(camera);
    const float timeout = camera->state.snapshot.timeout > 0 ? camera->state.snapshot.timeout : 3000.0f;
    // The snapshot timeout is in milliseconds, 3000 when unset: 250 ms becomes a deadline 250000
    // µs away.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(long(timeout * 1000));
    // The wait releases the mutex, so the worker can deliver into data.
    simulator.changed.wait_until(guard, deadline, [camera] { return camera->take != lucamsim::TakeState::waiting; });
    const lucamsim::TakeState outcome = camera->take;
    // The take is reset whatever the outcome, so the buffer is never written after return.
    camera->take = lucamsim::TakeState::idle;
    camera->takeBuffer = nullptr;
    // Both a dropped frame and an expired deadline report errorTimeout.
    if (outcome != lucamsim::TakeState::done)
        return failResult(lucamsim::errorTimeout);
    return true;
}

int32_t LucamAddSnapshotCallback(LucamHandle handle, LucamSnapshotCallback callback, void* context)
{
    auto failResult = failedCount;
    LUCAM_ENTER("LucamAddSnapshotCallback", "");
    LUCAM_CAMERA(handle);
    if (!callback)
        return failResult(lucamsim::errorBadParameter);
    // Ids start at 1 for each camera and are never reused.
    const int32_t id = camera->nextCallbackId++;
    camera->callbacks[id] = {callback, context};
    return id;
}

bool LucamRemoveSnapshotCallback(LucamHandle handle, int32_t id)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamRemoveSnapshotCallback", id);
    LUCAM_CAMERA(handle);
    if (camera->callbacks.erase(id) == 0)
        return failResult(lucamsim::errorBadParameter);
    // After this returns, the removed callback is not running, unless the removal came from within
    // a callback.
    simulator.waitDispatch(guard);
    return true;
}

bool LucamSetTriggerMode(LucamHandle handle, bool useHwTrigger)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamSetTriggerMode", useHwTrigger);
    LUCAM_CAMERA(handle);
    camera->state.hwTrigger = useHwTrigger;
    return true;
}

bool LucamSetupCustomMatrix(LucamHandle handle, const float* matrix)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamSetupCustomMatrix", "");
    LUCAM_CAMERA(handle);
    if (!matrix)
        return failResult(lucamsim::errorBadParameter);
    // Exactly nine floats are read from matrix.
    std::copy(matrix, matrix + 9, camera->state.customMatrix);
    return true;
}

// The simulated conversion: a pixel of value v becomes (v, v / 2, full - v).
bool LucamConvertFrameToRgb24(LucamHandle handle, unsigned char* destination, const unsigned char* source,
                              uint32_t width, uint32_t height, uint32_t pixelFormat,
                              const LucamConversion* conversion)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamConvertFrameToRgb24", width, height, pixelFormat,
                conversion ? conversion->demosaicMethod : 0u, conversion ? conversion->correctionMatrix : 0u);
    LUCAM_CAMERA(handle);
    if (!destination || !source || !conversion)
        return failResult(lucamsim::errorBadParameter);
    // Only 8-bit frames (format 0) convert here; format 1 goes to LucamConvertFrameToRgb48.
    if (pixelFormat != 0)
        return failResult(lucamsim::errorInvalidPixelFormat);
    // A smaller region than the camera's frame is allowed; a larger one is errorBadTarget.
    if (width > camera->cameraSpec.width || height > camera->cameraSpec.height)
        return failResult(lucamsim::errorBadTarget);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        // For example, v = 200 gives (200, 100, 55).
        destination[3 * i] = source[i];
        destination[3 * i + 1] = static_cast<unsigned char>(source[i] / 2);
        destination[3 * i + 2] = static_cast<unsigned char>(255 - source[i]);
    }
    return true;
}

bool LucamConvertFrameToRgb48(LucamHandle handle, uint16_t* destination, const uint16_t* source, uint32_t width,
                              uint32_t height, uint32_t pixelFormat, const LucamConversion* conversion)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamConvertFrameToRgb48", width, height, pixelFormat,
                conversion ? conversion->demosaicMethod : 0u, conversion ? conversion->correctionMatrix : 0u);
    LUCAM_CAMERA(handle);
    if (!destination || !source || !conversion)
        return failResult(lucamsim::errorBadParameter);
    if (pixelFormat != 1)
        return failResult(lucamsim::errorInvalidPixelFormat);
    if (width > camera->cameraSpec.width || height > camera->cameraSpec.height)
        return failResult(lucamsim::errorBadTarget);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        uint16_t v;
        // memcpy reads each sample whatever the buffer's alignment; v = 1000 gives (1000, 500,
        // 64535).
        std::memcpy(&v, source + i, sizeof v);
        const uint16_t rgb[3] = {v, static_cast<uint16_t>(v / 2), static_cast<uint16_t>(65535 - v)};
        std::memcpy(destination + 3 * i, rgb, sizeof rgb);
    }
    return true;
}

int32_t LucamEnumAvailableFrameRates(LucamHandle handle, uint32_t count, float* rates)
{
    auto failResult = failedCount;
    LUCAM_ENTER("LucamEnumAvailableFrameRates", count);
    LUCAM_CAMERA(handle);
    const std::vector<float>& all = camera->cameraSpec.frameRates;
    // A null rates asks for the count, so callers can size the array first.
    if (!rates)
        return static_cast<int32_t>(all.size());
    const std::size_t n = std::min<std::size_t>(count, all.size());
    std::copy(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), rates);
    return static_cast<int32_t>(n);
}

bool LucamOneShotAutoWhiteBalance(LucamHandle handle, uint32_t startX, uint32_t startY, uint32_t width,
                                  uint32_t height)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamOneShotAutoWhiteBalance", startX, startY, width, height);
    LUCAM_CAMERA(handle);
    // The region must be non-empty and fit the frame: on a 640-pixel-wide camera, startX 600 with
    // width 64 ends at 664 and is rejected.
    if (width == 0 || height == 0 || startX + width > camera->cameraSpec.width || startY + height > camera->cameraSpec.height)
        return failResult(lucamsim::errorBadTarget);
    return true;
}

bool LucamGpioRead(LucamHandle handle, unsigned char* outputs, unsigned char* inputs)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamGpioRead", "");
    LUCAM_CAMERA(handle);
    if (outputs)
        *outputs = camera->state.gpioOutputs;
    if (inputs)
        *inputs = camera->cameraSpec.gpioInputs;
    return true;
}

bool LucamGpioWrite(LucamHandle handle, unsigned char outputs)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamGpioWrite", unsigned(outputs));
    LUCAM_CAMERA(handle);
    // Outputs are only stored, and LucamGpioRead reports them back.
    camera->state.gpioOutputs = outputs;
    return true;
}

bool LucamGpioConfigure(LucamHandle handle, unsigned char directions)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamGpioConfigure", unsigned(directions));
    LUCAM_CAMERA(handle);
    camera->state.gpioDirections = directions;
    return true;
}

bool LucamGpoSelect(LucamHandle handle, unsigned char selection)
{
    BoolResult failResult;
    LUCAM_ENTER("LucamGpoSelect", unsigned(selection));
    LUCAM_CAMERA(handle);
    camera->state.gpoSelection = selection;
    return true;
}

}  // extern "C"

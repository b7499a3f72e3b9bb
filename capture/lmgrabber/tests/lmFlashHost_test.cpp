// The texture flash as a scanner program meets it: the host links neither liblmGrabber.so nor the simulated SDK,
// loads the library with dlopen (locally or globally), resolves the cw functions by name and drives them against
// the SDK the library loaded, whose control functions it resolves by name too. The texture camera has a flash
// with a minimum interval. Elapsed times are checked only from below, each from a cause to its effect.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/cwInterface.h"
#include "capture/tests/CwLibrary.h"
#include "capture/lmgrabber/lmGrabber.h"
#include "capture/lmgrabber/tests/LumeneraTestCameras.h"
#include "platform/lucam/LucamSimulator.h"
#include "tests/support/LibrarySymbol.h"

namespace {

using ktest::librarySymbol;
using lmtest::errorOf;
using Clock = std::chrono::steady_clock;
using Image = niTypes::niImage<unsigned char>;

const uint32_t textureSerial = 1002;
const unsigned char frameFill = 64;

// A main camera 1001 and a colour texture camera 1002, 16 x 8, every frame byte 64; numbered: the texture camera's
// frames carry their number in their first four bytes.
std::string writeCameras(bool numbered)
{
    const std::string path = ::testing::TempDir() + "lm-flash-host-cameras.json";
    std::ofstream(path) << R"({"cameras": [
        {"serial": 1001, "model": 140, "width": 16, "height": 8, "frame_fill": 64},
        {"serial": 1002, "model": 149, "width": 16, "height": 8, "frame_fill": 64, "color_format": 8,
         "numbered_frames": )" << (numbered ? "true" : "false") << R"(,
         "properties": {"80": {"value": 8, "default": 8}}}]})";
    return path;
}

// Members of the exported camera class, as a host that links no library calls them: by their symbols.
using CaptureFrame = unsigned char* (*)(lmGrabber*);
using SetDepthBits = void (*)(lmGrabber*, lmGrabber::eDepth);

struct Case {
    const char* name;
    int loadMode;
    bool colour;  // a colour texture camera is rebuilt over its open camera at initialisation
};

class FlashHost : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        cw = std::make_unique<captest::CwLibrary>(LMGRABBER_LIBRARY, GetParam().loadMode);
        ASSERT_TRUE(cw->loaded());
        sdk = dlopen(LUCAM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);  // the SDK the library loaded
        ASSERT_NE(nullptr, sdk) << "the library did not load the simulated SDK";
        reset = librarySymbol<decltype(&lucamsim::reset)>(sdk, "_ZN8lucamsim5resetEv");
        loadFile = librarySymbol<decltype(&lucamsim::loadFile)>(
            sdk, "_ZN8lucamsim8loadFileERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
        triggerPulse = librarySymbol<decltype(&lucamsim::triggerPulse)>(sdk, "_ZN8lucamsim12triggerPulseEj");
        waitIdle = librarySymbol<decltype(&lucamsim::waitIdle)>(sdk, "_ZN8lucamsim8waitIdleEv");
        calls = librarySymbol<decltype(&lucamsim::calls)>(sdk, "_ZN8lucamsim5callsEv");
        clearCalls = librarySymbol<decltype(&lucamsim::clearCalls)>(sdk, "_ZN8lucamsim10clearCallsEv");
        deliveries = librarySymbol<decltype(&lucamsim::deliveries)>(sdk, "_ZN8lucamsim10deliveriesEj");
        cameraState = librarySymbol<decltype(&lucamsim::cameraState)>(sdk, "_ZN8lucamsim11cameraStateEj");
        ASSERT_TRUE(reset && loadFile && triggerPulse && waitIdle && calls && clearCalls && deliveries && cameraState);
        library = dlopen(LMGRABBER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(nullptr, library);
        captureFrame = librarySymbol<CaptureFrame>(library, "_ZN9lmGrabber12captureFrameEv");
        setDepthBits = librarySymbol<SetDepthBits>(library, "_ZN9lmGrabber12setDepthBitsENS_6eDepthE");
        ASSERT_TRUE(captureFrame && setDepthBits);
        reset();
        const std::string cameras = writeCameras(numbered);
        loadFile(cameras);
        std::remove(cameras.c_str());

        niTypes::niPtree config;
        config.put("Device.Info.camera_clr_id", niTypes::niString("1002"));
        config.put("Device.Camera.Lumenera.gain", 4.0f);
        config.put("Device.Camera2.Lumenera.has_flash", true);
        config.put("Device.Camera2.Lumenera.min_flash_strobe_interval", static_cast<int>(interval.count()));
        config.put("Device.Camera2.Lumenera.rgb", GetParam().colour);
        config.put("Device.Camera2.Lumenera.white_balance", 1);
        CameraSettings mainSettings, textureSettings;
        handle = cw->initialize("Lumenera Lu070 #1001", nullptr, &config, &mainSettings, &textureSettings, nullptr);
        ASSERT_NE(0, handle);
        texture = static_cast<lmGrabber*>(cw->getTextureDeviceInterface(handle));
        ASSERT_NE(nullptr, texture);
    }

    void TearDown() override
    {
        if (cw && cw->deinitialize)
            cw->deinitialize(0);
        if (reset)
            reset();
        if (sdk)
            dlclose(sdk);
        if (library)
            dlclose(library);
        if (cw) {
            EXPECT_EQ(0, cw->close());
        }
    }

    // When each frame take began, in order.
    std::vector<Clock::time_point> takes()
    {
        std::vector<Clock::time_point> found;
        for (const lucamsim::Call& call : calls())
            if (call.name == "LucamTakeFastFrame")
                found.push_back(call.at);
        return found;
    }

    // The frame is the texture camera's whole frame: raw samples, or the simulated colour conversion of them.
    void expectFrame(const Image& frame, bool raw, const std::string& what)
    {
        const bool colour = GetParam().colour && !raw;
        ASSERT_NE(nullptr, frame.data) << what;
        ASSERT_EQ(16 * 8 * (colour ? 3 : 1), frame.dataSize) << what;
        EXPECT_EQ(frameFill, frame.data[0]) << what;
        EXPECT_EQ(colour ? frameFill / 2 : frameFill, frame.data[frame.dataSize - 2]) << what;
    }

    const std::chrono::milliseconds interval{200};
    bool numbered = false;
    std::unique_ptr<captest::CwLibrary> cw;
    void* sdk = nullptr;
    void* library = nullptr;
    cwHandle handle = 0;
    lmGrabber* texture = nullptr;
    CaptureFrame captureFrame = nullptr;
    SetDepthBits setDepthBits = nullptr;
    decltype(&lucamsim::reset) reset = nullptr;
    decltype(&lucamsim::loadFile) loadFile = nullptr;
    decltype(&lucamsim::triggerPulse) triggerPulse = nullptr;
    decltype(&lucamsim::waitIdle) waitIdle = nullptr;
    decltype(&lucamsim::calls) calls = nullptr;
    decltype(&lucamsim::clearCalls) clearCalls = nullptr;
    decltype(&lucamsim::deliveries) deliveries = nullptr;
    decltype(&lucamsim::cameraState) cameraState = nullptr;
};

// Without the hardware trigger the camera takes every texture frame itself: each road gives its frame, each flash
// comes one interval after the one before it.
TEST_P(FlashHost, SoftwareTriggerGivesEveryTextureFrame)
{
    cw->setTextureHwTrigger(handle, false);
    clearCalls();
    Image frame;
    for (int i = 0; i < 3; ++i) {  // the calling order of a capture: arm, then fetch
        ASSERT_EQ("no exception", errorOf([&] { cw->capture(handle, false, true); })) << "capture " << i;
        ASSERT_EQ("no exception", errorOf([&] { cw->getFrameTexture(handle, &frame); })) << "frame " << i;
        expectFrame(frame, false, "frame " + std::to_string(i));
    }
    for (int i = 0; i < 2; ++i) {  // the raw frame of a capture
        ASSERT_EQ("no exception", errorOf([&] { cw->capture(handle, false, true); })) << "raw capture " << i;
        ASSERT_EQ("no exception", errorOf([&] { cw->getRawFrameTexture(handle, &frame); })) << "raw frame " << i;
        expectFrame(frame, true, "raw frame " + std::to_string(i));
    }
    for (int i = 0; i < 2; ++i) {  // frames without a capture before them
        ASSERT_EQ("no exception", errorOf([&] { cw->getFrameTexture(handle, &frame); })) << "direct frame " << i;
        expectFrame(frame, false, "direct frame " + std::to_string(i));
    }
    const std::vector<Clock::time_point> taken = takes();
    ASSERT_EQ(7u, taken.size());  // one frame, and one flash, per road
    for (std::size_t i = 1; i < taken.size(); ++i)
        EXPECT_GE(taken[i] - taken[i - 1], interval) << "take " << i;
}

// Under the hardware trigger a take whose fetch gave up can still get its pulse: the late frame is handed over,
// and the next take waits one interval from that late flash. A take whose pulse never comes blocks nothing after
// its own wait.
TEST_P(FlashHost, LateFlashStartsTheIntervalAgain)
{
    Image frame;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ("no exception", errorOf([&] { cw->capture(handle, false, true); }));
        EXPECT_EQ("Texture frame capture timeout: Texture frame capture timeout",
                  errorOf([&] { cw->getFrameTexture(handle, &frame); }));
        // the pulse comes late, shortly before one interval from the failed fetch is over
        std::this_thread::sleep_for(interval - std::chrono::milliseconds(50));
        const Clock::time_point pulsed = Clock::now();  // the late flash comes after this
        ASSERT_TRUE(triggerPulse(textureSerial));
        waitIdle();
        ASSERT_EQ("no exception", errorOf([&] { cw->getRawFrameTexture(handle, &frame); }));
        expectFrame(frame, true, "late frame");

        ASSERT_EQ("no exception", errorOf([&] { cw->capture(handle, false, true); }));
        const Clock::time_point armed = Clock::now();  // the next pulse, and flash, may come from here on
        EXPECT_GE(armed - pulsed, interval) << "armed "
            << std::chrono::duration_cast<std::chrono::milliseconds>(armed - pulsed).count()
            << " ms after the late flash";
        EXPECT_EQ("Texture frame capture timeout", errorOf([&] { cw->getRawFrameTexture(handle, &frame); }));
        // no pulse for that take either: the next capture passes after its wait
        ASSERT_EQ("no exception", errorOf([&] { cw->capture(handle, false, true); }));
        ASSERT_TRUE(triggerPulse(textureSerial));
        waitIdle();
        ASSERT_EQ("no exception", errorOf([&] { cw->getFrameTexture(handle, &frame); }));
        expectFrame(frame, false, "frame after the lost take");
    }
}

// One capture is one take and one flash: every fetch of a software-triggered capture gives the frame of that take.
TEST_P(FlashHost, EveryFetchOfACaptureGivesItsOneTake)
{
    cw->setTextureHwTrigger(handle, false);
    clearCalls();
    Image frame, raw;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("capture " + std::to_string(i));
        waitIdle();
        const int delivered = cameraState(textureSerial).framesDelivered;
        ASSERT_EQ("no exception", errorOf([&] { cw->capture(handle, false, true); }));
        ASSERT_EQ("no exception", errorOf([&] { cw->getFrameTexture(handle, &frame); }));
        expectFrame(frame, false, "frame");
        ASSERT_EQ("no exception", errorOf([&] { cw->getFrameTexture(handle, &frame); }));
        expectFrame(frame, false, "frame again");
        ASSERT_EQ("no exception", errorOf([&] { cw->getRawFrameTexture(handle, &raw); }));
        expectFrame(raw, true, "raw frame");
        waitIdle();
        EXPECT_EQ(delivered + 1, cameraState(textureSerial).framesDelivered);
    }
    EXPECT_EQ(3u, takes().size());
}

// A host switches the texture camera's depth through the exported class between a software-triggered capture and
// its fetch: the frame is taken in the camera's new layout, never an image of the old layout over the new samples.
TEST_P(FlashHost, DepthSwitchBetweenCaptureAndFetchGivesTheNewLayout)
{
    cw->setTextureHwTrigger(handle, false);
    struct Switch {
        lmGrabber::eDepth armed, fetched;
    };
    for (const Switch& change : {Switch{lmGrabber::depth16, lmGrabber::depth8},
                                 Switch{lmGrabber::depth8, lmGrabber::depth16}}) {
        const int bytes = change.fetched == lmGrabber::depth16 ? 2 : 1;
        SCOPED_TRACE("fetched at " + std::to_string(8 * bytes) + " bits");
        setDepthBits(texture, change.armed);
        ASSERT_EQ("no exception", errorOf([&] { cw->capture(handle, false, true); }));
        setDepthBits(texture, change.fetched);
        Image raw;
        ASSERT_EQ("no exception", errorOf([&] { cw->getRawFrameTexture(handle, &raw); }));
        ASSERT_NE(nullptr, raw.data);
        EXPECT_EQ(bytes, raw.channels);
        EXPECT_EQ(16 * bytes, raw.step);
        ASSERT_EQ(16 * 8 * bytes, raw.dataSize);
        EXPECT_EQ(std::vector<unsigned char>(raw.data, raw.data + raw.dataSize),
                  std::vector<unsigned char>(static_cast<std::size_t>(raw.dataSize), frameFill));

        setDepthBits(texture, change.armed);  // the converted road the same way
        ASSERT_EQ("no exception", errorOf([&] { cw->capture(handle, false, true); }));
        setDepthBits(texture, change.fetched);
        Image frame;
        ASSERT_EQ("no exception", errorOf([&] { cw->getFrameTexture(handle, &frame); }));
        EXPECT_EQ((GetParam().colour ? 3 : 1) * bytes, frame.channels);
        EXPECT_EQ(16 * 8 * frame.channels, frame.dataSize);
    }
}

// A trigger that fires every few milliseconds on its own, faster than the flash interval, for as long as it lives.
class RunningTrigger {
public:
    RunningTrigger(decltype(&lucamsim::triggerPulse) pulse, uint32_t serial)
        : thread([this, pulse, serial] {
              while (!stop) {
                  pulse(serial);
                  std::this_thread::sleep_for(std::chrono::milliseconds(4));
              }
          })
    {
    }
    ~RunningTrigger()
    {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The texture camera's frames carry their numbers.
class FastTrigger : public FlashHost {
protected:
    FastTrigger() { numbered = true; }

    // The number a frame of the texture camera carries.
    static uint64_t numberOf(const Image& raw)
    {
        uint64_t number = 0;
        for (int i = 3; i >= 0; --i)
            number = number << 8 | raw.data[i];
        return number;
    }

    // When the texture camera handed out that frame.
    Clock::time_point deliveredAt(uint64_t number)
    {
        for (const lucamsim::Delivery& delivery : deliveries(textureSerial))
            if (delivery.number == number)
                return delivery.at;
        ADD_FAILURE() << "no delivery of frame " << number;
        return Clock::time_point::max();
    }

    // Returns once the texture camera has handed out a frame after `since`.
    void awaitFrameAfter(Clock::time_point since)
    {
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(20);
        for (;;) {
            const std::vector<lucamsim::Delivery> found = deliveries(textureSerial);
            if ((!found.empty() && found.back().at > since) || Clock::now() > giveUp)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static long long ms(Clock::duration d)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }
};

// Through the cw functions: every capture gets a frame, each armed one interval after the frame of the one before.
TEST_P(FastTrigger, EveryTextureCaptureTakesTheNextFrameAfterTheInterval)
{
    RunningTrigger trigger(triggerPulse, textureSerial);
    std::vector<Clock::time_point> armed;
    std::vector<uint64_t> numbers;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("capture " + std::to_string(i));
        ASSERT_EQ("no exception", errorOf([&] { cw->capture(handle, false, true); }));
        armed.push_back(Clock::now());  // its frame, and flash, may come from here on
        awaitFrameAfter(armed.back());
        Image frame, raw;
        ASSERT_EQ("no exception", errorOf([&] { cw->getFrameTexture(handle, &frame); }));
        ASSERT_EQ("no exception", errorOf([&] { cw->getRawFrameTexture(handle, &raw); }));
        ASSERT_EQ(16 * 8, raw.dataSize);
        numbers.push_back(numberOf(raw));
    }
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        EXPECT_GT(numbers[i], numbers[i - 1]) << "capture " << i;
        const Clock::time_point frameBefore = deliveredAt(numbers[i - 1]);  // the end of the take before
        EXPECT_GE(armed[i] - frameBefore, interval)
            << "capture " << i << " armed " << ms(armed[i] - frameBefore) << " ms after the frame before";
    }
}

// Through the exported class: every capture takes the next frame, one interval after the frame of the one before.
TEST_P(FastTrigger, EveryClassCaptureTakesTheNextFrameAfterTheInterval)
{
    RunningTrigger trigger(triggerPulse, textureSerial);
    clearCalls();
    std::vector<Clock::time_point> returned;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ("no exception", errorOf([&] { captureFrame(texture); })) << "capture " << i;
        returned.push_back(Clock::now());
    }
    const std::vector<Clock::time_point> started = takes();
    std::vector<Clock::time_point> ended;  // the frames the takes got
    for (const lucamsim::Delivery& delivery : deliveries(textureSerial))
        if (delivery.taken)
            ended.push_back(delivery.at);
    for (std::size_t i = 1; i < returned.size(); ++i) {
        // the last frame taken before capture i - 1 returned, and the first take after it
        const auto end = std::lower_bound(ended.begin(), ended.end(), returned[i - 1]);
        const auto start = std::upper_bound(started.begin(), started.end(), returned[i - 1]);
        ASSERT_NE(ended.begin(), end) << "capture " << i;
        ASSERT_NE(started.end(), start) << "capture " << i;
        EXPECT_GE(*start - *(end - 1), interval)
            << "capture " << i << " began " << ms(*start - *(end - 1)) << " ms after the frame before";
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, FlashHost,
                         ::testing::Values(Case{"LocalMonochrome", RTLD_LOCAL, false},
                                           Case{"LocalColour", RTLD_LOCAL, true},
                                           Case{"GlobalColour", RTLD_GLOBAL, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Hosts, FastTrigger,
                         ::testing::Values(Case{"LocalMonochrome", RTLD_LOCAL, false},
                                           Case{"LocalColour", RTLD_LOCAL, true},
                                           Case{"GlobalColour", RTLD_GLOBAL, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

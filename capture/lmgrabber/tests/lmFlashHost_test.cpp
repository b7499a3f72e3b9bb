// The texture flash as a scanner program meets it: the host links neither liblmGrabber.so nor the simulated SDK,
// loads the library with dlopen (locally or globally), resolves the cw functions by name and drives them against
// the SDK the library loaded, whose control functions it resolves by name too. The texture camera has a flash
// with a minimum interval. Elapsed times are checked only from below, each from a cause to its effect.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/cwInterface.h"
#include "capture/tests/CwLibrary.h"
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

// A main camera 1001 and a colour texture camera 1002, 16 x 8, every frame byte 64.
std::string writeCameras()
{
    const std::string path = ::testing::TempDir() + "lm-flash-host-cameras.json";
    std::ofstream(path) << R"({"cameras": [
        {"serial": 1001, "model": 140, "width": 16, "height": 8, "frame_fill": 64},
        {"serial": 1002, "model": 149, "width": 16, "height": 8, "frame_fill": 64, "color_format": 8,
         "properties": {"80": {"value": 8, "default": 8}}}]})";
    return path;
}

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
        ASSERT_TRUE(reset && loadFile && triggerPulse && waitIdle && calls && clearCalls);
        reset();
        const std::string cameras = writeCameras();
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
    }

    void TearDown() override
    {
        if (cw && cw->deinitialize)
            cw->deinitialize(0);
        if (reset)
            reset();
        if (sdk)
            dlclose(sdk);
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
    std::unique_ptr<captest::CwLibrary> cw;
    void* sdk = nullptr;
    cwHandle handle = 0;
    decltype(&lucamsim::reset) reset = nullptr;
    decltype(&lucamsim::loadFile) loadFile = nullptr;
    decltype(&lucamsim::triggerPulse) triggerPulse = nullptr;
    decltype(&lucamsim::waitIdle) waitIdle = nullptr;
    decltype(&lucamsim::calls) calls = nullptr;
    decltype(&lucamsim::clearCalls) clearCalls = nullptr;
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

INSTANTIATE_TEST_SUITE_P(Hosts, FlashHost,
                         ::testing::Values(Case{"LocalMonochrome", RTLD_LOCAL, false},
                                           Case{"LocalColour", RTLD_LOCAL, true},
                                           Case{"GlobalColour", RTLD_GLOBAL, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

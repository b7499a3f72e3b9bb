/*
 * Exercises lmGrabber against the lucamsim camera simulator, checking each result through the
 * simulator's recorded calls and camera state. Most tests use the lmGrabberClass fixture, which
 * resets the simulator and connects two cameras so that each test starts from the same devices.
 * They cover listing and opening by name or index, parameter ranges, colour rebuilds, SDK property
 * writes, start-up exposure tuning and flash-interval timing. Other tests check how errors surface
 * when the SDK fails, when a rebuild fails, when cameras come from a description file, and when
 * the destructor meets a failing close.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureErrors.h"
#include "capture/lmgrabber/LucamError.h"
#include "capture/lmgrabber/lmGrabber.h"
#include "capture/lmgrabber/tests/LumeneraTestCameras.h"

namespace {

using lmtest::errorOf;

// Construction alone does the name lookup and the open, so the message of any std::exception it
// throws is returned; a name that opens returns "no exception", and the camera closes again as it
// leaves scope.
std::string errorOf(const std::string& name)
{
    try {
        lmGrabber camera(name, false);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

class lmGrabberClass : public ::testing::Test {
protected:
    // The reset comes first so that cameras, failures and recorded calls from an earlier test do
    // not leak in; camera 1001 is then listed as Lu070 and camera 2002 as Lw620.
    void SetUp() override
    {
        lucamsim::reset();
        lucamsim::addCamera(lmtest::camera(1001, 140, 0));
        lucamsim::addCamera(lmtest::camera(2002, 390, 11));
    }
    // Resetting again drops any failCall or dropFrames still armed, so a later test cannot inherit
    // it.
    void TearDown() override { lucamsim::reset(); }
};

// The model table is static and needs no camera; an id it does not hold, such as 0, gives
// "Unknown" rather than an error.
TEST(lmGrabberModels, TableAndUnknown)
{
    EXPECT_STREQ("Lm075", lmGrabber::getModelByID(652));
    EXPECT_STREQ("Lw620", lmGrabber::getModelByID(390));
    EXPECT_STREQ("Lu050M", lmGrabber::getModelByID(145));
    EXPECT_STREQ("Unknown", lmGrabber::getModelByID(0));
}

TEST_F(lmGrabberClass, EnumeratesEveryCameraAndClosesIt)
{
    // The three stale entries must be replaced and not appended to, which leaves exactly the two
    // connected names.
    std::vector<std::string> names{"stale", "stale", "stale"};
    EXPECT_EQ(2, lmGrabber::enumerateCameras(names));
    EXPECT_EQ((std::vector<std::string>{"Lumenera Lu070 #1001", "Lumenera Lw620 #2002"}), names);
    EXPECT_FALSE(lucamsim::cameraState(1001).open);
    EXPECT_FALSE(lucamsim::cameraState(2002).open);

    lucamsim::failCall("LucamGetCameraId", 21, 1, 1);  // the second camera's id query fails
    EXPECT_THROW(lmGrabber::enumerateCameras(names), capture::BaseError);
    EXPECT_FALSE(lucamsim::cameraState(2002).open);  // closed after the failed query

    // With no cameras connected, enumeration returns 0 and still empties the vector.
    lucamsim::reset();
    EXPECT_EQ(0, lmGrabber::enumerateCameras(names));
    EXPECT_TRUE(names.empty());
}

TEST_F(lmGrabberClass, NameLookup)
{
    {
        lmGrabber full("Lumenera Lu070 #1001", false);
        EXPECT_EQ("1", full.getSerialNumber());
        EXPECT_TRUE(lucamsim::cameraState(1001).open);
    }
    EXPECT_FALSE(lucamsim::cameraState(1001).open);
    {
        // A bare "#serial" is enough to find the camera.
        lmGrabber bare("#2002", false);
        EXPECT_EQ("2", bare.getSerialNumber());  // the camera number, not the serial
    }
    // Without a '#' the name is refused before any serial is looked up.
    EXPECT_EQ("wrong camera name", errorOf("Lumenera Lu070 1001"));
    EXPECT_EQ("camera #3003 is not connected", errorOf("#3003"));
    lucamsim::reset();
    // With nothing connected, this message comes before the name is parsed at all, since this name
    // would otherwise fail for its missing '#'.
    EXPECT_EQ("no Lumenera cameras connected", errorOf("no hash at all"));
}

TEST_F(lmGrabberClass, ConnectTakesTheCameraRanges)
{
    // Judging by the expectations below, this range has a minimum of 0.5 and a maximum of 12, and
    // connecting copies it into the parameters.
    lucamsim::Property gain{2, 0.5f, 12, 2, 0};
    lucamsim::setProperty(1001, lucamsim::gainRange, gain);
    // Index 0 is the first connected camera, 1001; false leaves fast frames off after opening.
    lmGrabber camera(0, false);
    const lmGrabber::lmParameters& p = camera.getParameters();
    EXPECT_FLOAT_EQ(0.5f, p.getMinGain());
    EXPECT_FLOAT_EQ(12, p.getMaxGain());
    EXPECT_FLOAT_EQ(0.01f, p.getMinShutterSpeed());  // the camera's range starts at 0
    EXPECT_FLOAT_EQ(1000, p.getMaxShutterSpeed());
    EXPECT_EQ(-180, p.getMinHue());
    EXPECT_EQ(lmtest::frameWidth, p.getWidth());
    EXPECT_FALSE(lucamsim::cameraState(1001).fastFrames);  // not started
}

// Index 1 opens camera 2002. Changing only the gain keeps the stream running, while flipping rgb
// rebuilds the implementation over the same open camera.
TEST_F(lmGrabberClass, SetParametersRebuildsForColour)
{
    lmGrabber camera(1, true);
    const unsigned pixels = lmtest::frameWidth * lmtest::frameHeight;
    EXPECT_EQ(pixels, camera.getFrameSize());
    lmGrabber::lmParameters p = camera.getParameters();
    p.gain = 3;
    camera.setParameters(p);  // same rgb: the camera streams on with the new gain
    EXPECT_FLOAT_EQ(3, lucamsim::cameraState(2002).snapshot.gain);

    p.rgb = true;
    camera.setParameters(p);
    // In colour, each output pixel takes three bytes, while the raw buffer stays at one byte per
    // sensor pixel.
    EXPECT_EQ(3 * pixels, camera.getFrameSize());
    EXPECT_EQ(pixels, camera.getRawBufferSize());
    EXPECT_TRUE(lucamsim::cameraState(2002).fastFrames);
    // Exactly one callback must be registered after the rebuild, so the old implementation's
    // callback is not left behind.
    EXPECT_EQ(1, lucamsim::cameraState(2002).callbacks);
    const unsigned char* frame = camera.captureFrame();
    EXPECT_EQ(41, frame[3 * 4 * lmtest::frameWidth]);       // row 4: raw 41 becomes (41, 20, 214)
    EXPECT_EQ(20, frame[3 * 4 * lmtest::frameWidth + 1]);
    EXPECT_EQ(214, frame[3 * 4 * lmtest::frameWidth + 2]);

    p.rgb = false;
    // Switching back to monochrome rebuilds again, and the frame size returns to one byte per
    // pixel.
    camera.setParameters(p);
    EXPECT_EQ(pixels, camera.getFrameSize());
}

TEST_F(lmGrabberClass, BayerTileFormatAndGpio)
{
    lmGrabber colour(1, true);
    EXPECT_EQ(4, colour.getBayerTileFormat());  // colour format 11
    // A colour format the class has no tile mapping for must raise runtime_error on every query,
    // not return a stale value.
    lucamsim::setProperty(2002, lucamsim::colorFormat, lucamsim::Property{12, 0, 19, 12, 0});
    try {
        colour.getBayerTileFormat();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Unknown bayer tile format", e.what());
    }

    lucamsim::setGpioInputs(2002, 0xF5);
    unsigned char outputs = 0xFF, inputs = 0xFF;
    // The expectations keep only the low four bits: writing 0xFA reads back 0x0A, and inputs of
    // 0xF5 read back 0x05.
    colour.writeGpio(0xFA);
    colour.readGpio(outputs, inputs);
    EXPECT_EQ(0x0A, outputs);
    EXPECT_EQ(0x05, inputs);
}

TEST_F(lmGrabberClass, SettersWriteTheSdkProperties)
{
    lmGrabber camera(0, true);
    // Clearing the log keeps the calls made while opening the camera out of the counts below.
    lucamsim::clearCalls();
    // Each setter must produce exactly one SDK write with the argument string shown.
    camera.setStrobeLength(2);
    camera.setStrobeEnable(false);
    EXPECT_EQ(1, lucamsim::countCalls("LucamSetProperty", "116 2 67633152"));
    EXPECT_EQ(1, lucamsim::countCalls("LucamSetProperty", "116 0 67633152"));
    EXPECT_FALSE(camera.getStrobeEnable());

    camera.setStrobeDelay(camera.getStrobeDelay());  // unchanged: no restart
    EXPECT_EQ(0, lucamsim::countCalls("LucamDisableFastFrames"));
    // Both delay setters are given their current values. The strobe delay skips the restart when
    // nothing changes, while the exposure delay disables and re-enables fast frames exactly once.
    camera.setExposureDelay(camera.getExposureDelay());  // always restarts
    EXPECT_EQ(1, lucamsim::countCalls("LucamDisableFastFrames"));
    EXPECT_EQ(1, lucamsim::countCalls("LucamEnableFastFrames"));
}

TEST_F(lmGrabberClass, SetGainRefusedBySdk)
{
    lmGrabber camera(0, true);
    try {
        // 30 lies outside the simulated gain range, so the SDK's refusal comes back as a BaseError
        // carrying the SDK's message.
        camera.setGain(30);
        FAIL() << "no exception";
    } catch (const capture::BaseError& e) {
        EXPECT_STREQ("Error code 32. A parameter representing a quantity is outside the allowed boundaries.",
                     e.what());
    }
    EXPECT_FLOAT_EQ(30, camera.getGain());  // stored before the write
    // The simulator keeps its previous gain of 1, so the stored value and the camera now disagree.
    EXPECT_FLOAT_EQ(1, lucamsim::propertyValue(1001, lucamsim::gain));
    EXPECT_THROW(camera.setLum(1), std::runtime_error);
}

TEST_F(lmGrabberClass, StartUpTuningTakesTwoMoreFramesWhenNothingChanges)
{
    // Every frame is filled with 63, so the auto-exposure tuning sees no reason to change
    // anything.
    lucamsim::setFrameContent(1001, std::vector<unsigned char>(1, 63));  // the target level already
    lmGrabber camera(0, true);
    camera.setAutoExposure(true);
    lucamsim::clearCalls();
    // The first capture after enabling auto-exposure runs the start-up tuning, which takes two
    // frames beyond the captured one; the next capture takes a single frame.
    camera.captureFrame();
    EXPECT_EQ(3, lucamsim::countCalls("LucamTakeFastFrame"));
    camera.captureFrame();
    EXPECT_EQ(4, lucamsim::countCalls("LucamTakeFastFrame"));
}

// The start-up tuning on frames at level 31 (factor 2): the first step doubles the shutter (or gain) from 5 (or 1),
// the passes after it double again up to the camera's maximum. It stops after an odd pass with no significant
// change: 4.95 ms for the shutter, 1.785 for the gain.
struct TuningCase {
    const char* name;
    bool autoShutter;
    float maximum;  // of the shutter or of the gain
    // The number of LucamTakeFastFrame calls expected during the first capture.
    int takes;
    // The final shutter or gain value after tuning.
    float result;
};

// The simulator setup from lmGrabberClass is combined with the parameter, so every case starts
// from the same two cameras.
class lmGrabberTuning : public lmGrabberClass, public ::testing::WithParamInterface<TuningCase> {};

TEST_P(lmGrabberTuning, StopsAfterTheFirstOddPassWithoutSignificantChange)
{
    const TuningCase& c = GetParam();
    const uint32_t range = c.autoShutter ? lucamsim::exposureRange : lucamsim::gainRange;
    // The maximum caps the doubling. For the shutter, 10 to 14 moves 4 ms, below 4.95, so tuning
    // stops after three takes; 10 to 15 moves 5 ms and goes on to five takes. For the gain, 2 to
    // 3.78 moves 1.78, below 1.785, while 2 to 3.79 moves 1.79.
    lucamsim::setProperty(1001, range, lucamsim::Property{1, c.autoShutter ? 0 : 0.25f, c.maximum, 1, 0});
    lucamsim::setFrameContent(1001, std::vector<unsigned char>(1, 31));
    lmGrabber camera(0, true);
    camera.setShutterSpeed(5);
    camera.setGain(1);
    camera.setAutoExposure(c.autoShutter);
    // Exactly one of the two automatic controls is on, so the check at the end can require the
    // other value to stay at the 1 or 5 set above.
    camera.setAutoGain(!c.autoShutter);
    lucamsim::clearCalls();
    camera.captureFrame();
    EXPECT_EQ(c.takes, lucamsim::countCalls("LucamTakeFastFrame"));
    EXPECT_FLOAT_EQ(c.result, c.autoShutter ? camera.getShutterSpeed() : camera.getGain());
    EXPECT_FLOAT_EQ(c.autoShutter ? 1 : 5, c.autoShutter ? camera.getGain() : camera.getShutterSpeed());
}

// Each case is named by its name field, so a failure reports which boundary broke.
INSTANTIATE_TEST_SUITE_P(
    Cases, lmGrabberTuning,
    ::testing::Values(TuningCase{"Shutter10To14IsNotSignificant", true, 14, 3, 14},
                      TuningCase{"Shutter10To15IsSignificant", true, 15, 5, 15},
                      TuningCase{"ShutterNeverSettlesInEightPasses", true, 1000, 9, 160},
                      TuningCase{"Gain2To3_78IsNotSignificant", false, 3.78f, 3, 3.78f},
                      TuningCase{"Gain2To3_79IsSignificant", false, 3.79f, 5, 3.79f}),
    [](const ::testing::TestParamInfo<TuningCase>& info) { return std::string(info.param.name); });

TEST_F(lmGrabberClass, FlashIntervalGatesCaptures)
{
    lmGrabber camera(0, true);
    lmGrabber::lmParameters p = camera.getParameters();
    p.hasFlash = true;
    // With a 200 ms interval, the second capture must be held until 200 ms have passed since the
    // first.
    p.minFlashStrobeInterval = 200;
    camera.setParameters(p);
    const auto start = std::chrono::steady_clock::now();
    camera.captureFrame();  // the first capture passes at once
    camera.captureFrame();  // waits for the interval since the first
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// A flash with its minimum interval; a colour camera is rebuilt over the open camera.
void giveFlash(lmGrabber& camera, std::chrono::milliseconds interval, bool colour)
{
    lmGrabber::lmParameters p = camera.getParameters();
    p.hasFlash = true;
    // The interval is stored as whole milliseconds.
    p.minFlashStrobeInterval = static_cast<int>(interval.count());
    p.rgb = colour;
    // If colour differs from the current rgb setting, this call rebuilds the implementation.
    camera.setParameters(p);
}

// The host's own order on the class: wait for the flash interval, then capture. The wait leaves the gate open, and
// every take still begins one interval after the one before it.
TEST_F(lmGrabberClass, WaitingForTheFlashIntervalLeavesTheCaptureItsFlash)
{
    // Each round pairs a back-to-back capture with a wait followed by a capture, which gives eight
    // takes over four rounds. Every gap between takes must be at least the interval, whichever
    // path started the take.
    const auto interval = std::chrono::milliseconds(60);
    for (bool colour : {false, true}) {  // a colour camera is rebuilt over the open camera
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        lmGrabber camera(0, true);
        giveFlash(camera, interval, colour);
        lucamsim::clearCalls();
        for (int i = 0; i < 4; ++i) {
            ASSERT_NO_THROW(camera.captureFrame()) << "capture " << i;  // back to back
            ASSERT_TRUE(camera.waitFlashInterval()) << "wait " << i;
            ASSERT_NO_THROW(camera.captureFrame()) << "capture after the wait " << i;
        }
        std::vector<std::chrono::steady_clock::time_point> takes;
        // Take times come from the simulator's call log rather than from the test's own clock, so
        // the gaps measure when each take actually reached the SDK.
        for (const lucamsim::Call& call : lucamsim::calls())
            if (call.name == "LucamTakeFastFrame")
                takes.push_back(call.at);
        ASSERT_EQ(8u, takes.size());
        for (std::size_t i = 1; i < takes.size(); ++i)  // each flash after the one before it had ended
            EXPECT_GE(takes[i] - takes[i - 1], interval) << "take " << i;
    }
}

TEST_F(lmGrabberClass, LostFrameStillStartsTheFlashInterval)
{
    const auto interval = std::chrono::milliseconds(300);
    // Both the monochrome and the rebuilt colour implementations must start the interval even when
    // a frame is lost.
    for (bool colour : {false, true}) {  // an auto-reset flash event, then a rebuilt camera's manual-reset one
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        lmGrabber camera(0, true);
        giveFlash(camera, interval, colour);
        camera.captureFrame();
        // The next frame is dropped, so the capture below times out in the SDK and surfaces as
        // FrameCaptureTimeout.
        lucamsim::dropFrames(1001, 1);
        const auto lost = std::chrono::steady_clock::now();
        EXPECT_THROW(camera.captureFrame(), capture::FrameCaptureTimeout);  // the SDK's time-out
        // The retry is gated from the lost attempt, so it cannot start earlier than one interval
        // after that attempt.
        ASSERT_NO_THROW(camera.captureFrame());  // after the interval from the lost frame's attempt
        EXPECT_GE(std::chrono::steady_clock::now() - lost, interval);
        ASSERT_NO_THROW(camera.captureFrame());
    }
}

// A hardware-triggered take whose pulse comes late: the next flash keeps the interval from the frame's arrival, not
// from the call. Only lower bounds of elapsed time are checked, each taken from causes before their effects.
TEST_F(lmGrabberClass, FlashIntervalCountsFromTheEndOfATake)
{
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(300);
    lmGrabber camera(0, true);
    lmGrabber::lmParameters p = camera.getParameters();
    p.hasFlash = true;
    p.minFlashStrobeInterval = static_cast<int>(interval.count());
    p.useHwTrigger = true;
    camera.setParameters(p);
    lucamsim::clearCalls();

    const Clock::time_point called = Clock::now();
    Clock::time_point pulsed;
    bool delivered = false;
    // The pulse thread first waits until the take has reached the SDK, giving up after 20 s, and
    // then sends the pulse 250 ms after the call.
    std::thread trigger([&] {
        const Clock::time_point giveUp = called + std::chrono::seconds(20);
        while (lucamsim::countCalls("LucamTakeFastFrame") == 0 && Clock::now() < giveUp)  // the take waits
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // If the interval counted from the call, the next take could start 50 ms after the pulse;
        // the check below requires a full 300 ms after it.
        std::this_thread::sleep_until(called + std::chrono::milliseconds(250));
        pulsed = Clock::now();  // the frame arrives after this
        delivered = lucamsim::triggerPulse(1001);
    });
    EXPECT_NO_THROW(camera.captureFrame());
    trigger.join();
    ASSERT_TRUE(delivered);

    // Without the trigger, the next take starts as soon as the flash gate allows, so its timestamp
    // shows when the gate opened.
    camera.setUseHwTrigger(false);  // the next take starts as soon as the gate lets it
    lucamsim::clearCalls();
    ASSERT_NO_THROW(camera.captureFrame());
    const std::vector<lucamsim::Call> calls = lucamsim::calls();
    const auto take = std::find_if(calls.begin(), calls.end(),
                                   [](const lucamsim::Call& call) { return call.name == "LucamTakeFastFrame"; });
    ASSERT_NE(calls.end(), take);
    EXPECT_GE(take->at - pulsed, interval) << "next flash "
        << std::chrono::duration_cast<std::chrono::milliseconds>(take->at - pulsed).count()
        << " ms after the frame";
}

TEST_F(lmGrabberClass, FailedRebuildClosesTheCamera)
{
    lmGrabber camera(0, true);
    lmGrabber::lmParameters p = camera.getParameters();
    p.rgb = true;
    // The rebuild fails when fast frames are re-enabled. The error must carry the SDK's message
    // for code 5, and the camera must end up closed.
    lucamsim::failCall("LucamEnableFastFrames", 5);
    EXPECT_EQ(lmgrabber::lucamErrorMessage(5), errorOf([&] { camera.setParameters(p); }));
    EXPECT_FALSE(lucamsim::cameraState(1001).open);
    EXPECT_FALSE(camera.getParameters().rgb);  // the old implementation stays, without a camera
    // Once the camera is closed, every later setter, capture or setParameters call reports the
    // message for code 29.
    const std::string badHandle = lmgrabber::lucamErrorMessage(29);
    EXPECT_EQ(badHandle, errorOf([&] { camera.setGain(2); }));
    EXPECT_EQ(badHandle, errorOf([&] { camera.captureFrame(); }));
    p.rgb = false;
    EXPECT_EQ(badHandle, errorOf([&] { camera.setParameters(p); }));
    // The failed rebuild left no handle open, so the same camera can be opened again.
    lmGrabber again(0, true);  // the camera can be opened anew
    EXPECT_TRUE(lucamsim::cameraState(1001).open);
}

TEST_F(lmGrabberClass, WhiteBalanceAndFrameRates)
{
    lmGrabber camera(0, true);
    // The white-balance result is only stored: the getters report 1.5 and 1.25, and no write back
    // to the camera is made.
    camera.onShotAutoWhiteBalance();
    EXPECT_FLOAT_EQ(1.5f, camera.getGainR());  // the camera's balance results, stored only
    EXPECT_FLOAT_EQ(1.25f, camera.getGainB());
    EXPECT_EQ(0, lucamsim::countCalls("LucamSetProperty", "52 1.5 0"));
    EXPECT_EQ((std::vector<float>{7.5f, 15.0f, 30.0f}), camera.getFrameRates());

    // This third camera has no frame rates; opened as index 2, it must throw when its rates are
    // asked for rather than return an empty list.
    lucamsim::CameraSpec noRates = lmtest::camera(3003, 140, 0);
    noRates.frameRates.clear();
    lucamsim::addCamera(noRates);
    lmGrabber other(2, false);
    EXPECT_THROW(other.getFrameRates(), std::runtime_error);
}

TEST_F(lmGrabberClass, CamerasFromADescriptionFile)
{
    const std::string path = ::testing::TempDir() + "lucam-cameras.json";
    // Model 652 is listed as Lm075 to match the static table. The property with a maximum of 16
    // becomes the maximum gain, and every byte of the 32 by 4 frame is filled with 9.
    std::ofstream(path) << R"({"cameras": [
        {"serial": 77, "model": 652, "width": 32, "height": 4, "frame_fill": 9,
         "properties": {"40": {"value": 2, "min": 1, "max": 16}}}]})";
    lucamsim::loadFile(path);
    std::vector<std::string> names;
    ASSERT_EQ(1, lmGrabber::enumerateCameras(names));
    EXPECT_EQ("Lumenera Lm075 #77", names[0]);
    lmGrabber camera("#77", true);
    EXPECT_FLOAT_EQ(16, camera.getParameters().getMaxGain());
    EXPECT_EQ(32 * 4u, camera.getFrameSize());
    // 127 is the last byte of the 128-byte frame, so this checks that the whole frame is filled.
    EXPECT_EQ(9, camera.captureFrame()[127]);
    std::remove(path.c_str());
    // Once the file has been removed, loading it again must throw instead of keeping the cameras
    // already loaded.
    EXPECT_THROW(lucamsim::loadFile(path), std::runtime_error);
}

TEST_F(lmGrabberClass, FailingCloseDoesNotEscapeTheDestructor)
{
    auto camera = std::make_unique<lmGrabber>(0, true);
    // Close fails with code 49, and the destructor must absorb the error so that destroying the
    // grabber never throws.
    lucamsim::failCall("LucamCameraClose", 49);
    EXPECT_NO_THROW(camera.reset());
}

}  // namespace

// The cw functions of liblmGrabber.so over the simulated SDK, which delivers triggered frames on its own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/CaptureErrors.h"
#include "capture/cwInterface.h"
#include "capture/lmgrabber/lmGrabber.h"
#include "capture/lmgrabber/tests/LumeneraTestCameras.h"

namespace {

using lmtest::errorOf;

using Image = niTypes::niImage<unsigned char>;
using Clock = std::chrono::steady_clock;

// The name as the camera list reports it; the cw functions also accept the short "#serial" form
// used elsewhere, while a bare serial without the '#' is refused as a wrong camera name.
const char* const mainId = "Lumenera Lu070 #1001";

// A tree with only the main section's gain and no texture section, so cwInitialize opens the main
// camera alone unless a test adds a texture camera id and section itself.
niTypes::niPtree mainOnlyConfig()
{
    niTypes::niPtree tree;
    tree.put("Device.Camera.Lumenera.gain", 4.0f);
    return tree;
}

// Each test starts from the simulated scanner cameras and ends with no records: cwDeinitialize(0)
// releases every record while the simulated cameras still exist, and only then is the simulation
// reset.
class CwLumenera : public ::testing::Test {
protected:
    void SetUp() override { lmtest::connectScanner(); }
    void TearDown() override
    {
        cwDeinitialize(0);
        lucamsim::reset();
    }

    // Both settings structs are filled by cwInitialize, which lets tests read back what the main
    // and texture cameras were opened with.
    cwHandle initialize(const niTypes::niPtree& tree, const char* id = mainId)
    {
        return cwInitialize(id, nullptr, &tree, &mainSettings, &textureSettings, nullptr);
    }

    CameraSettings mainSettings;
    CameraSettings textureSettings;
};

// The list starts with a stale entry so the test shows that the call replaces the vector instead
// of appending to it.
TEST_F(CwLumenera, AvailableCamerasNamesEveryCamera)
{
    std::vector<std::string> names{"stale"};
    const std::wstring option;
    EXPECT_EQ(2, cwAvailableCameras(&names, &option));
    EXPECT_EQ((std::vector<std::string>{"Lumenera Lu070 #1001", "Lumenera Lu050C #1002"}), names);
    // With the simulation reset no camera is connected: the count is zero and the vector is
    // emptied, not left as it was.
    lucamsim::reset();
    EXPECT_EQ(0, cwAvailableCameras(&names, &option));
    EXPECT_TRUE(names.empty());
}

// The scanner config names a texture camera, so one initialisation yields a composite record
// holding both cameras.
TEST_F(CwLumenera, InitializeOpensMainAndTextureCameras)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    ASSERT_NE(0, handle);
    EXPECT_TRUE(cwIsComposite(handle));
    // The handle is the main camera object's own address, which is why the device interface
    // compares equal to it.
    EXPECT_EQ(reinterpret_cast<void*>(handle), cwGetDeviceInterface(handle));
    ASSERT_NE(nullptr, cwGetTextureDeviceInterface(handle));

    EXPECT_EQ(lmtest::frameWidth, mainSettings.width);
    EXPECT_EQ(lmtest::frameHeight, mainSettings.height);
    EXPECT_EQ(1, mainSettings.channels);
    EXPECT_TRUE(mainSettings.strobeEnable);  // filled from the strobe-on set
    EXPECT_FLOAT_EQ(20, mainSettings.shutterSpeedValue);
    EXPECT_FLOAT_EQ(0.01f, mainSettings.shutterSpeedMin);
    EXPECT_FLOAT_EQ(4, mainSettings.gainValue);
    EXPECT_FALSE(mainSettings.rgb);
    EXPECT_FALSE(mainSettings.exposurePresent);
    EXPECT_TRUE(mainSettings.colorCorrectionAvailable);

    EXPECT_EQ(3, textureSettings.channels);
    EXPECT_TRUE(textureSettings.rgb);
    EXPECT_EQ(2, textureSettings.whiteBalance);
    EXPECT_FLOAT_EQ(1.5f, textureSettings.gainRValue);
    EXPECT_TRUE(cwGetTextureHwTrigger(handle));  // the texture camera waits for the trigger

    // The configured shutter of the strobe-on set reaches the simulated camera's snapshot
    // settings, not only the settings struct.
    EXPECT_FLOAT_EQ(20, lucamsim::cameraState(lmtest::mainSerial).snapshot.exposure);
    EXPECT_TRUE(lucamsim::cameraState(lmtest::textureSerial).hwTrigger);
    EXPECT_EQ("1", cwGetSerialNumber(handle));
    EXPECT_EQ("2", cwGetTextureSerialNumber(handle));
}

// Two ways to get a record without a texture camera: no texture section in the tree, or a host
// that declines it.
TEST_F(CwLumenera, TextureCameraOnlyWhenConfiguredAndWanted)
{
    niTypes::niPtree noSection = lmtest::scannerConfig();
    noSection.get_child("Device").erase("Camera2");
    EXPECT_FALSE(cwIsComposite(initialize(noSection)));

    mainSettings.useTextureCamera = false;
    EXPECT_FALSE(cwIsComposite(initialize(lmtest::scannerConfig())));
    // When the host declines, the texture camera is never opened at all, not opened and then
    // dropped.
    EXPECT_FALSE(lucamsim::cameraState(lmtest::textureSerial).open);
}

// One way initialisation can fail: a change made to the full scanner tree and the exact what()
// text it must raise.
struct FailedInitialization {
    const char* name;
    std::function<void(niTypes::niPtree&)> change;
    std::string text;
};

class CwLumeneraFailure : public CwLumenera, public ::testing::WithParamInterface<FailedInitialization> {};

// Whatever step fails, no camera is left open and no record remains, so a normal initialisation
// right after it opens both cameras again.
TEST_P(CwLumeneraFailure, LeavesNoRecordBehind)
{
    niTypes::niPtree tree = lmtest::scannerConfig();
    GetParam().change(tree);
    EXPECT_EQ(GetParam().text, errorOf([&] { initialize(tree); }));
    EXPECT_FALSE(lmtest::anyCameraOpen());  // every camera of the failed record was closed
    const cwHandle handle = initialize(lmtest::scannerConfig());  // the cameras can be opened again
    EXPECT_TRUE(cwIsComposite(handle));
}

// The gain case is refused by a range check at initialisation, with the range in its text; compare
// cwSetGain(30) later, which reaches the camera and raises the SDK's error text instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, CwLumeneraFailure,
    ::testing::Values(
        FailedInitialization{"GainOutOfRange",
                             [](niTypes::niPtree& t) { t.put("Device.Camera.Lumenera.gain", 30.0f); },
                             "Error at 'Invalid property value 30, available diapason 0.25..25': daZavizev don't "
                             "initialized."},
        FailedInitialization{"HueOutOfRange", [](niTypes::niPtree& t) { t.put("Device.Camera2.Lumenera.hue", 200); },
                             "Error at 'Invalid property value 200, available diapason -180..180': daZavizev don't "
                             "initialized."},
        FailedInitialization{"WhiteBalanceMissing",
                             [](niTypes::niPtree& t) { t.get_child("Device.Camera2.Lumenera").erase("white_balance"); },
                             "Error at 'No such node (white_balance)': daZavizev don't initialized."},
        FailedInitialization{"TextureCameraNotConnected",
                             [](niTypes::niPtree& t) { t.put("Device.Info.camera_clr_id", niTypes::niString("7")); },
                             "camera #7 is not connected"},
        FailedInitialization{"NoMainSection", [](niTypes::niPtree& t) { t.get_child("Device").erase("Camera"); },
                             "Error at 'No such node (Device.Camera.Lumenera)': daZavizev don't initialized."}),
    [](const ::testing::TestParamInfo<FailedInitialization>& info) { return std::string(info.param.name); });

// The main camera's exposure range is changed so the check of the strobe-off set fails during
// initialisation; the cameras opened so far must still be closed.
TEST_F(CwLumenera, StrobeOffRangeCheckLeavesNoRecord)
{
    lucamsim::setProperty(lmtest::mainSerial, lucamsim::exposureRange, lucamsim::Property{10, 0, 50, 10, 0});
    EXPECT_THROW(initialize(lmtest::scannerConfig()), capture::InvalidProperty);
    EXPECT_FALSE(lmtest::anyCameraOpen());
}

// A '#' form naming an absent serial gives the lookup error, and a name without the '#' fails
// before any lookup.
TEST_F(CwLumenera, UnknownMainCameraPropagatesTheLookupError)
{
    EXPECT_EQ("camera #9 is not connected", errorOf([&] { initialize(lmtest::scannerConfig(), "#9"); }));
    EXPECT_EQ("wrong camera name", errorOf([&] { initialize(lmtest::scannerConfig(), "1001"); }));
}

// The second initialisation of the same cameras can only open them if the first record was
// released; the first handle is checked only when the two differ, since an equal handle is the new
// record.
TEST_F(CwLumenera, SecondInitializeOfOneCameraReleasesTheFirst)
{
    const cwHandle first = initialize(lmtest::scannerConfig());
    const cwHandle second = initialize(lmtest::scannerConfig());  // would fail if the first still held the cameras
    EXPECT_TRUE(cwIsComposite(second));
    if (first != second) {
        EXPECT_THROW(cwIsComposite(first), std::runtime_error);
    }
}

// The pulse makes the simulated SDK deliver the frame on its own thread into the buffer the
// capture armed, and cwGetFrame hands that buffer over.
TEST_F(CwLumenera, HardwareTriggeredFrameComesFromTheSdkThread)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    cwCapture(handle, true, false);
    EXPECT_TRUE(cwGetHwTrigger(handle));
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));
    // Waiting here keeps the test independent of how long cwGetFrame waits for a frame.
    lucamsim::waitIdle();  // delivered before cwGetFrame's short wait begins
    Image frame;
    cwGetFrame(handle, &frame);
    EXPECT_NE(std::this_thread::get_id(), lucamsim::sdkThreadId());
    ASSERT_EQ(lmtest::frameWidth, frame.width);
    ASSERT_EQ(lmtest::frameHeight, frame.height);
    EXPECT_EQ(1, frame.channels);
    EXPECT_TRUE(frame.ownsData);  // moved out of the record
    EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));

    // The delivered buffer was moved out by the first call, so a second call before the next
    // capture finds no frame and returns an empty image.
    Image second;
    cwGetFrame(handle, &second);  // the event stays set until the next capture; the frame was taken already
    EXPECT_EQ(nullptr, second.data);
}

// With mirror_x the rows arrive in reverse order, so the frame starts with the last row's value
// and ends with the first row's.
TEST_F(CwLumenera, MirrorFlagsApplyToDeliveredFrames)
{
    niTypes::niPtree tree = lmtest::scannerConfig();
    tree.put("Device.Camera.Lumenera.mirror_x", true);
    const cwHandle handle = initialize(tree);
    cwCapture(handle, true, false);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));
    lucamsim::waitIdle();
    Image frame;
    cwGetFrame(handle, &frame);
    EXPECT_EQ(71, frame.data[0]);  // the last row first
    EXPECT_EQ(1, frame.data[frame.dataSize - 1]);
}

// One dropped frame means the pulse produces nothing, and cwGetFrame must give up with the timeout
// error after about 300 ms; 290 leaves room for clock granularity.
TEST_F(CwLumenera, MissingOrLostTriggerTimesOutAfter300Ms)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    cwCapture(handle, true, false);
    lucamsim::dropFrames(lmtest::mainSerial, 1);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));  // lost
    lucamsim::waitIdle();
    Image frame;
    const auto start = Clock::now();
    EXPECT_EQ("Frame capture timeout expired", errorOf([&] { cwGetFrame(handle, &frame); }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(290));

    // The timeout does not disarm the capture: a later pulse without a new cwCapture still
    // delivers a whole frame.
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));  // the capture is still armed
    lucamsim::waitIdle();
    cwGetFrame(handle, &frame);
    EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));
}

// The simulated camera delivers one frame larger than the armed buffer; the frame handed over
// keeps exactly width times height bytes.
TEST_F(CwLumenera, OversizedFrameIsCutToTheArmedBuffer)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    lucamsim::corruptFrames(lmtest::mainSerial, 1, 4096);
    cwCapture(handle, true, false);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));
    lucamsim::waitIdle();
    Image frame;
    cwGetFrame(handle, &frame);
    ASSERT_EQ(lmtest::frameWidth * lmtest::frameHeight, frame.dataSize);
    EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));
}

// A depth of 16 selects the camera's 16-bit pixel format, and a triggered frame then fills twice
// the 8-bit size up to its last byte.
TEST_F(CwLumenera, SixteenBitFramesFillTheirWholeBuffer)
{
    niTypes::niPtree tree = lmtest::scannerConfig();
    tree.put("Device.Camera.Lumenera.bpp", 16);
    const cwHandle handle = initialize(tree);
    EXPECT_EQ(1u, lucamsim::cameraState(lmtest::mainSerial).pixelFormat);
    cwCapture(handle, true, false);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));
    lucamsim::waitIdle();
    Image frame;
    cwGetFrame(handle, &frame);
    EXPECT_EQ(2 * lmtest::frameWidth * lmtest::frameHeight, frame.dataSize);
    EXPECT_EQ(71, frame.data[frame.dataSize - 1]);
}

// Each strobe switch restarts the camera with its other parameter set; the loop checks that the
// 16-bit format and buffer size survive every switch, for triggered frames and for frames taken at
// once.
TEST_F(CwLumenera, StrobeSwitchesKeepTheSixteenBitLayout)
{
    niTypes::niPtree tree = lmtest::scannerConfig();
    tree.put("Device.Camera.Lumenera.bpp", 16);
    const cwHandle handle = initialize(tree);
    const int size = 2 * lmtest::frameWidth * lmtest::frameHeight;
    for (auto strobeSwitch : {cwDisableStrobe, cwEnableStrobe, cwDisableStrobe}) {
        strobeSwitch(handle);
        EXPECT_EQ(1u, lucamsim::cameraState(lmtest::mainSerial).pixelFormat);
        Image frame;
        cwCapture(handle, true, false);
        ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));
        cwGetFrame(handle, &frame);
        EXPECT_EQ(size, frame.dataSize);
        EXPECT_EQ(71, frame.data[size - 1]);
        cwCapture(handle, false, false);
        cwGetFrame(handle, &frame);  // taken at once, over the camera's own buffer
        EXPECT_EQ(size, frame.dataSize);
        EXPECT_EQ(71, frame.data[size - 1]);
    }
}

// After cwGetFrame the host owns the delivered buffer; a second pulse without re-arming still
// counts as one SDK delivery but must not write into that buffer.
TEST_F(CwLumenera, SecondFrameAfterADeliveryGoesNowhere)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    cwCapture(handle, true, false);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));
    Image frame;
    cwGetFrame(handle, &frame);  // the host now owns the buffer the frame was delivered into
    const int delivered = lucamsim::cameraState(lmtest::mainSerial).framesDelivered;
    lucamsim::setFrameContent(lmtest::mainSerial, std::vector<unsigned char>(1, 200));
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));
    lucamsim::waitIdle();
    EXPECT_EQ(delivered + 1, lucamsim::cameraState(lmtest::mainSerial).framesDelivered);
    EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));

    // Only a new capture arms a buffer again, so the changed frame content shows up in the next
    // frame.
    cwCapture(handle, true, false);  // armed again: the next frame comes
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));
    Image next;
    cwGetFrame(handle, &next);
    EXPECT_EQ(200, next.data[0]);
}

// Without the trigger cwGetFrame takes a frame synchronously and returns a view of the camera's
// buffer rather than a moved copy.
TEST_F(CwLumenera, WithoutTriggerTheFrameIsTakenAtOnce)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    cwCapture(handle, false, false);
    EXPECT_FALSE(cwGetHwTrigger(handle));
    Image frame;
    cwGetFrame(handle, &frame);
    EXPECT_FALSE(frame.ownsData);  // the camera's own buffer
    EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));
}

// One switch made through the camera object while a named SDK call is set to fail once with the
// error number 29.
struct FailedSwitch {
    const char* name;
    const char* call;  // the SDK call that fails, once
    void (*change)(lmGrabber&);
};

class CwLumeneraFailedSwitch : public CwLumenera, public ::testing::WithParamInterface<FailedSwitch> {};

// A switch through the camera object, as a host reaches it with cwGetDeviceInterface, whose SDK call fails: it
// fails and leaves the camera as it was (layout, colour, delays, streaming, one callback into a living object), so
// later restarts and frames of both kinds fit the buffers they land in.
TEST_P(CwLumeneraFailedSwitch, LeavesTheCameraAsItWas)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    lmGrabber& camera = *static_cast<lmGrabber*>(cwGetDeviceInterface(handle));
    const float strobeDelay = camera.getStrobeDelay();
    const float exposureDelay = camera.getExposureDelay();
    const unsigned frameSize = camera.getFrameSize();
    lucamsim::failCall(GetParam().call, 29);
    EXPECT_NE("no exception", errorOf([&] { GetParam().change(camera); }));
    lucamsim::clearFailures();
    EXPECT_EQ(lmGrabber::depth8, camera.getDepthBits());
    EXPECT_FALSE(camera.getParameters().rgb);
    EXPECT_FLOAT_EQ(strobeDelay, camera.getStrobeDelay());
    EXPECT_FLOAT_EQ(exposureDelay, camera.getExposureDelay());
    EXPECT_EQ(frameSize, camera.getFrameSize());
    const lucamsim::CameraState state = lucamsim::cameraState(lmtest::mainSerial);
    EXPECT_TRUE(state.fastFrames);
    EXPECT_EQ(0u, state.pixelFormat);
    EXPECT_EQ(1, state.callbacks);

    // A successful restart after the failed one proves the stored parameters are still usable, and
    // both capture paths must still deliver frames that fit.
    cwSetStrobeDelay(handle, strobeDelay + 1);  // fast frames started again through a cw function
    EXPECT_EQ(0u, lucamsim::cameraState(lmtest::mainSerial).pixelFormat);
    Image frame;
    cwCapture(handle, true, false);  // a triggered frame, handed over by the camera's callback
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));
    lucamsim::waitIdle();
    cwGetFrame(handle, &frame);
    EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));
    cwCapture(handle, false, false);  // a frame taken at once into the camera's buffer
    cwGetFrame(handle, &frame);
    EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));
}

// Starts from the camera's current parameters so that setParameters changes only the colour and
// depth, the layout under test.
lmGrabber::lmParameters changedParameters(const lmGrabber& camera, bool rgb, lmGrabber::eDepth depth)
{
    lmGrabber::lmParameters p = camera.getParameters();
    p.rgb = rgb;
    p.depth = depth;
    return p;
}

// The failing SDK call is chosen to hit different steps of a restart: removing the snapshot
// callback, reading the format, re-enabling fast frames, or setting a property.
INSTANTIATE_TEST_SUITE_P(
    Cases, CwLumeneraFailedSwitch,
    ::testing::Values(
        FailedSwitch{"ColourCallbackNotRemoved", "LucamRemoveSnapshotCallback",
                     [](lmGrabber& c) { c.setParameters(changedParameters(c, true, lmGrabber::depth8)); }},
        FailedSwitch{"DepthFormatUnread", "LucamGetFormat", [](lmGrabber& c) { c.setDepthBits(lmGrabber::depth16); }},
        FailedSwitch{"DepthStartRefused", "LucamEnableFastFrames",
                     [](lmGrabber& c) { c.setDepthBits(lmGrabber::depth16); }},
        FailedSwitch{"ParametersDepthFormatUnread", "LucamGetFormat",
                     [](lmGrabber& c) { c.setParameters(changedParameters(c, false, lmGrabber::depth16)); }},
        FailedSwitch{"StrobeDelayStartRefused", "LucamEnableFastFrames",
                     [](lmGrabber& c) { c.setStrobeDelay(c.getStrobeDelay() + 5); }},
        FailedSwitch{"ExposureDelayPropertyRefused", "LucamSetProperty", [](lmGrabber& c) { c.setExposureDelay(3); }}),
    [](const ::testing::TestParamInfo<FailedSwitch>& info) { return std::string(info.param.name); });

// The colour camera opened as main camera: a frame taken at once is converted to three channels
// and turned upside down, while a triggered frame stays the raw single-channel Bayer frame.
TEST_F(CwLumenera, ColourMainCameraFrames)
{
    niTypes::niPtree tree;
    tree.put("Device.Camera.Lumenera.rgb", true);
    tree.put("Device.Camera.Lumenera.white_balance", 1);
    const cwHandle handle = initialize(tree, "#1002");
    EXPECT_EQ(3, mainSettings.channels);
    Image frame;
    cwCapture(handle, false, false);
    cwGetFrame(handle, &frame);
    ASSERT_EQ(3, frame.channels);
    // The first pixel comes from the last raw row; its three samples follow the rule
    // misplacedSamples expects below, v, v/2 and 255 - v, here with v = 71.
    const unsigned char firstRow[3] = {71, 35, 184};  // the last raw row (71), converted, turned upside down
    EXPECT_EQ(std::vector<unsigned char>(firstRow, firstRow + 3), std::vector<unsigned char>(frame.data, frame.data + 3));

    cwCapture(handle, true, false);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::textureSerial));
    lucamsim::waitIdle();
    cwGetFrame(handle, &frame);
    EXPECT_EQ(1, frame.channels);  // the raw Bayer frame
    EXPECT_EQ(1, frame.data[0]);
}

// The texture frame can be read converted any number of times, but the raw frame is moved out
// once; after that the converted read has nothing left.
TEST_F(CwLumenera, TextureFramesConvertRawAndMoveOnce)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    cwCapture(handle, false, true);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::textureSerial));
    lucamsim::waitIdle();
    Image rgb;
    cwGetFrameTexture(handle, &rgb);
    ASSERT_EQ(3, rgb.channels);
    // A raw value of 1 converts to 1, 1/2 = 0 and 255 - 1 = 254, the same rule as in the colour
    // main frame.
    EXPECT_EQ(1, rgb.data[0]);
    EXPECT_EQ(0, rgb.data[1]);
    EXPECT_EQ(254, rgb.data[2]);
    Image again;
    cwGetFrameTexture(handle, &again);  // converted, not moved: still there
    EXPECT_EQ(rgb.dataSize, again.dataSize);

    Image raw;
    cwGetRawFrameTexture(handle, &raw);
    EXPECT_EQ(1, raw.channels);
    EXPECT_EQ(6, raw.format);  // colour format 8
    EXPECT_EQ("cwGetFrameTexture: captured texture is empty. May be already moved?",
              errorOf([&] { cwGetFrameTexture(handle, &again); }));

    Image converted;
    cwConvertTextureRawToRgb(handle, &raw, &converted);
    EXPECT_EQ(lmtest::frameHeight, converted.width);  // turned by 90 degrees
    EXPECT_EQ(lmtest::frameWidth, converted.height);
}

// The colour-sensor camera as a monochrome texture camera: its conversion still yields three
// channels, with the grey value copied into each.
TEST_F(CwLumenera, MonochromeTextureConvertsToGreyRgb)
{
    niTypes::niPtree tree = mainOnlyConfig();
    tree.put("Device.Info.camera_clr_id", niTypes::niString("1002"));
    tree.put("Device.Camera2.Lumenera.gain", 2.0f);
    const cwHandle handle = initialize(tree);
    EXPECT_EQ(1, textureSettings.channels);
    cwCapture(handle, false, true);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::textureSerial));
    Image raw;
    cwGetRawFrameTexture(handle, &raw);
    Image rgb;
    cwConvertTextureRawToRgb(handle, &raw, &rgb);
    ASSERT_EQ(3, rgb.channels);
    ASSERT_EQ(lmtest::frameHeight, rgb.width);  // turned by 90 degrees, then mirrored within rows
    ASSERT_EQ(lmtest::frameWidth, rgb.height);
    // The expected value depends only on the output column, so each output column carries one raw
    // row: the turn plus the mirror within rows is a transposition.
    for (int row = 0; row < rgb.height; ++row)
        for (int column = 0; column < rgb.width; ++column)
            for (int channel = 0; channel < 3; ++channel)
                ASSERT_EQ(10 * column + 1, rgb.data[row * rgb.step + 3 * column + channel])
                    << row << " " << column << " " << channel;
}

// The raw sample of pixel (x, y): every byte tells the position, and 16-bit samples use both bytes.
uint16_t positionSample(int x, int y, int bits)
{
    // Worked value: x = 1, y = 2 at 16 bits gives 0x8000 + 0x100 + 0x20 + 5 = 0x8125, stored as
    // 0x25 then 0x81, so both bytes vary with the position and a swapped byte order shows up.
    return static_cast<uint16_t>(bits == 8 ? y * lmtest::frameWidth + x : 0x8000 + (x << 8) + (y << 4) + 5);
}

std::vector<unsigned char> positionFrame(int bits)
{
    // Samples are packed row by row, each 16-bit sample low byte first, the byte order
    // misplacedSamples reads back.
    std::vector<unsigned char> frame;
    for (int y = 0; y < lmtest::frameHeight; ++y)
        for (int x = 0; x < lmtest::frameWidth; ++x) {
            const uint16_t v = positionSample(x, y, bits);
            frame.push_back(static_cast<unsigned char>(v & 0xFF));
            if (bits == 16)
                frame.push_back(static_cast<unsigned char>(v >> 8));
        }
    return frame;
}

using Place = std::function<std::pair<int, int>(int, int)>;

// Samples of image that differ from the pattern, raw pixel (x, y) being expected at place(x, y): one raw or
// grey sample a pixel, or the three a colour conversion makes (grey ones are copied to all three).
int misplacedSamples(const Image& image, bool colour, int bits, int samples, const Place& place)
{
    // Each sample takes one or two bytes, and full is the largest sample value used to form the
    // third colour sample.
    const int bytes = bits / 8;
    const uint32_t full = bits == 8 ? 0xFF : 0xFFFF;
    int misplaced = 0;
    for (int y = 0; y < lmtest::frameHeight; ++y)
        for (int x = 0; x < lmtest::frameWidth; ++x) {
            const uint16_t v = positionSample(x, y, bits);
            // The three expected samples of a colour conversion are v, v/2 and full - v; for v =
            // 0x8125 that is 0x8125, 0x4092 and 0x7EDA, while grey conversions expect v three
            // times.
            const uint32_t want[3] = {v, colour ? v / 2u : v, colour ? full - v : v};
            const auto [column, row] = place(x, y);
            // Here image.channels counts bytes per pixel, so a 16-bit colour pixel is 6 bytes and
            // sample 2 starts at byte 4.
            const unsigned char* p = image.data + row * image.step + column * image.channels;
            for (int sample = 0; sample < samples; ++sample) {
                uint32_t got = p[sample * bytes];
                if (bytes == 2)
                    got |= uint32_t(p[sample * bytes + 1]) << 8;
                if (got != want[sample])
                    ++misplaced;
            }
        }
    return misplaced;
}

// Where a frame of samples (1 raw or grey, 3 colour) of that depth is expected, checked whole.
void expectPlaced(const Image& image, bool colour, int bits, int samples, int width, int height, const Place& place,
                  const char* what)
{
    // The shape is asserted before any sample is read so a wrong size stops the check instead of
    // reading past the buffer; channels must equal samples times bytes per sample.
    SCOPED_TRACE(what);
    ASSERT_EQ(samples * bits / 8, image.channels);
    ASSERT_EQ(width, image.width);
    ASSERT_EQ(height, image.height);
    // Every row the sample check reads must lie inside the image's data.
    ASSERT_GE(image.dataSize, image.step * image.height);
    EXPECT_EQ(0, misplacedSamples(image, colour, bits, samples, place))
        << "samples out of place, of " << samples * width * height;
}

// The four ways a frame reaches the host: main or texture camera, armed for a trigger pulse or
// taken at once.
enum class Road { MainTriggered, MainDirect, TextureTriggered, TextureDirect };

// One parameter case: the road, the layout the frame is taken in, the mirror flags, and the layout
// the camera was initialised with.
struct FrameRoad {
    std::string name;
    Road road;
    bool colour;
    int bits;
    bool mirrorX, mirrorY;
    bool initialColour;  // the layout at initialisation; the camera object changes it before the capture
    int initialBits;
};

// Without layout changes each road, colour and depth gets all four mirror combinations, 64 cases;
// with them each gets one case initialised at the other depth and one at the other colour, 32
// cases.
std::vector<FrameRoad> frameRoads(bool layoutChanges)
{
    const std::pair<Road, const char*> roads[] = {{Road::MainTriggered, "MainTriggered"},
                                                  {Road::MainDirect, "MainDirect"},
                                                  {Road::TextureTriggered, "TextureTriggered"},
                                                  {Road::TextureDirect, "TextureDirect"}};
    std::vector<FrameRoad> cases;
    for (const auto& [road, roadName] : roads)
        for (bool colour : {false, true})
            for (int bits : {8, 16}) {
                const std::string name = std::string(roadName) + (colour ? "Colour" : "Grey") + std::to_string(bits);
                if (layoutChanges) {  // the other depth, then the other colour, at initialisation
                    // The other depth is 24 - bits, so an 8-bit case is initialised at 16 bits and
                    // a 16-bit case at 8.
                    cases.push_back({name + "WasBits" + std::to_string(24 - bits), road, colour, bits, true, true,
                                     colour, 24 - bits});
                    cases.push_back({name + (colour ? "WasGrey" : "WasColour"), road, colour, bits, false, true,
                                     !colour, bits});
                    continue;
                }
                for (int mirror = 0; mirror < 4; ++mirror) {
                    // Bit 0 of mirror selects mirror_x and bit 1 mirror_y; mirror 3 names the case
                    // "MirrorXY" and mirror 0 "MirrorNone".
                    const bool x = mirror & 1, y = mirror & 2;
                    cases.push_back({name + "Mirror" + (x ? "X" : "") + (y ? "Y" : "") + (mirror ? "" : "None"), road,
                                     colour, bits, x, y, colour, bits});
                }
            }
    return cases;
}

class CwLumeneraFrameRoad : public CwLumenera, public ::testing::WithParamInterface<FrameRoad> {};

TEST_P(CwLumeneraFrameRoad, EveryPixelLandsWholeInItsPlace)
{
    // Texture roads use the full scanner config with the colour-sensor camera as texture camera;
    // main roads open that camera alone as main camera, so the same simulated camera serves both.
    const FrameRoad& c = GetParam();
    const bool texture = c.road == Road::TextureTriggered || c.road == Road::TextureDirect;
    const char* const section = texture ? "Device.Camera2.Lumenera." : "Device.Camera.Lumenera.";
    niTypes::niPtree tree = texture ? lmtest::scannerConfig() : mainOnlyConfig();
    tree.put(std::string(section) + "rgb", c.initialColour);
    tree.put(std::string(section) + "white_balance", 1);
    tree.put(std::string(section) + "bpp", c.initialBits);
    tree.put(std::string(section) + "mirror_x", c.mirrorX);
    tree.put(std::string(section) + "mirror_y", c.mirrorY);
    // the camera of serial 1002 (a colour sensor) on both roads: as main camera alone, or as texture camera
    const cwHandle handle = initialize(tree, texture ? mainId : "#1002");
    auto* camera = static_cast<lmGrabber*>(texture ? cwGetTextureDeviceInterface(handle) : cwGetDeviceInterface(handle));
    ASSERT_NE(nullptr, camera);
    // Only the layout-change cases reach this switch, made through the camera object after
    // initialisation, as a host could do it.
    if (c.initialColour != c.colour || c.initialBits != c.bits) {
        lmGrabber::lmParameters p = camera->getParameters();
        p.rgb = c.colour;
        p.depth = c.bits == 16 ? lmGrabber::depth16 : lmGrabber::depth8;
        camera->setParameters(p);
    }
    // Every pixel of every frame from that camera now carries its own position.
    lucamsim::setFrameContent(lmtest::textureSerial, positionFrame(c.bits));
    const int width = lmtest::frameWidth, height = lmtest::frameHeight;
    const bool turned = c.road == Road::MainDirect && c.colour;  // a colour main frame comes upside down
    // mirror_x reverses the row order and mirror_y reverses each row; a colour frame taken at once
    // on the main camera is already upside down, so with mirror_x as well the two cancel and rows
    // keep their order.
    const Place mirrored = [&](int x, int y) {
        if (turned != c.mirrorX)
            y = height - 1 - y;
        if (c.mirrorY)
            x = width - 1 - x;
        return std::make_pair(x, y);
    };

    Image frame;
    switch (c.road) {
    case Road::MainTriggered:
        cwCapture(handle, true, false);
        ASSERT_TRUE(lucamsim::triggerPulse(lmtest::textureSerial));
        lucamsim::waitIdle();  // delivered before the short frame wait begins
        cwGetFrame(handle, &frame);
        // A triggered main frame stays raw, one sample a pixel even for colour, yet the mirror
        // flags still apply to it.
        return expectPlaced(frame, c.colour, c.bits, 1, width, height, mirrored, "raw frame");
    case Road::MainDirect:
        cwCapture(handle, false, false);
        cwGetFrame(handle, &frame);
        return expectPlaced(frame, c.colour, c.bits, c.colour ? 3 : 1, width, height, mirrored, "frame");
    case Road::TextureDirect:
        // With the texture trigger off, cwGetFrameTexture takes the frame itself without a prior
        // cwCapture.
        cwSetTextureHwTrigger(handle, false);
        cwGetFrameTexture(handle, &frame);
        return expectPlaced(frame, c.colour, c.bits, c.colour ? 3 : 1, width, height, mirrored, "frame");
    case Road::TextureTriggered:
        break;
    }
    // The triggered texture path gives three results that are checked in turn: the converted
    // frame, the raw frame as it came, and the raw frame converted on request.
    cwCapture(handle, false, true);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::textureSerial));
    lucamsim::waitIdle();
    cwGetFrameTexture(handle, &frame);
    expectPlaced(frame, c.colour, c.bits, c.colour ? 3 : 1, width, height, mirrored, "converted frame");

    Image raw;
    cwGetRawFrameTexture(handle, &raw);
    const Place same = [](int x, int y) { return std::make_pair(x, y); };
    // The raw texture frame ignores the mirror flags: every pixel stays at its own position.
    expectPlaced(raw, c.colour, c.bits, 1, width, height, same, "raw frame");
    // turned clockwise and mirrored within rows, whatever the mirror flags: a transposition
    const Place transposed = [](int x, int y) { return std::make_pair(y, x); };
    Image rgb;
    cwConvertTextureRawToRgb(handle, &raw, &rgb);
    expectPlaced(rgb, c.colour, c.bits, 3, height, width, transposed, "raw frame converted");
    // Input and output are the same image here, so the conversion must read the raw samples before
    // it replaces the image with the turned result.
    cwConvertTextureRawToRgb(handle, &raw, &raw);  // converted in place
    expectPlaced(raw, c.colour, c.bits, 3, height, width, transposed, "raw frame converted in place");
}

// Parameter names are built in frameRoads, so the same naming serves both instantiations.
std::string frameRoadName(const ::testing::TestParamInfo<FrameRoad>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Roads, CwLumeneraFrameRoad, ::testing::ValuesIn(frameRoads(false)), frameRoadName);
INSTANTIATE_TEST_SUITE_P(LayoutChanged, CwLumeneraFrameRoad, ::testing::ValuesIn(frameRoads(true)), frameRoadName);

// The 16-bit texture frame is captured first, then the depth is switched to 8 bits, so the stored
// raw frame no longer matches the camera's layout.
TEST_F(CwLumenera, RawFrameOfAnEarlierLayoutIsRefused)
{
    niTypes::niPtree tree = lmtest::scannerConfig();
    tree.put("Device.Camera2.Lumenera.bpp", 16);
    const cwHandle handle = initialize(tree);
    cwCapture(handle, false, true);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::textureSerial));
    lucamsim::waitIdle();
    auto* camera = static_cast<lmGrabber*>(cwGetTextureDeviceInterface(handle));
    camera->setDepthBits(lmGrabber::depth8);  // after the 16-bit frame came
    Image frame;
    EXPECT_EQ("cwGetFrameTexture: the camera's frame layout changed since the capture",
              errorOf([&] { cwGetFrameTexture(handle, &frame); }));
    // The raw frame can still be taken in its own 16-bit form, two bytes a pixel; only converting
    // it under the new layout is refused.
    Image raw;
    cwGetRawFrameTexture(handle, &raw);
    EXPECT_EQ(2, raw.channels);
    Image rgb;
    EXPECT_EQ("cwConvertTextureRawToRgb: raw frame not in the camera's frame layout",
              errorOf([&] { cwConvertTextureRawToRgb(handle, &raw, &rgb); }));
    EXPECT_EQ(nullptr, rgb.data);
}

// A host's raw frame whose rows cannot be read is refused with what is wrong with it, and the output stays.
TEST_F(CwLumenera, RawFrameRowsThatCannotBeReadAreNamed)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    // The memory holds every row with 8 spare bytes, so the steps and sizes tried below never read
    // outside it.
    const int row = lmtest::frameWidth;
    std::vector<unsigned char> memory(static_cast<std::size_t>((row + 8) * lmtest::frameHeight), 1);
    struct Case {
        int width, step, dataSize;
        const char* error;
    };
    const std::string prefix = "cwConvertTextureRawToRgb: raw frame ";
    const int packedSize = row * lmtest::frameHeight;
    // One refusal each: a negative step, a step shorter than a row, a size one byte short of the
    // last row's end, a negative size, and a negative width, which is reported as a negative size
    // too.
    const Case cases[] = {
        {row, -row, packedSize, "with a negative row step"},
        {row, row - 1, packedSize, "row step shorter than a row"},
        {row, row + 8, (row + 8) * (lmtest::frameHeight - 1) + row - 1, "rows outside its buffer"},
        {row, 0, -1, "with a negative size"},
        {-row, 0, packedSize, "with a negative size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.error) + ", step " + std::to_string(c.step));
        Image raw;
        raw.width = c.width;
        raw.height = lmtest::frameHeight;
        raw.channels = 1;
        raw.step = c.step;
        raw.format = 6;
        raw.data = memory.data();
        raw.dataSize = c.dataSize;
        Image rgb;
        // Each refusal must name its reason and leave the output image without data.
        EXPECT_EQ(prefix + c.error, errorOf([&] { cwConvertTextureRawToRgb(handle, &raw, &rgb); }));
        EXPECT_EQ(nullptr, rgb.data);
    }
}

// No trigger pulse comes, so the texture read must time out after about 100 ms, well before the
// SDK's own frame time-out.
TEST_F(CwLumenera, TextureTimeoutsAfter100Ms)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    cwCapture(handle, false, true);
    Image frame;
    const auto start = Clock::now();
    try {
        cwGetFrameTexture(handle, &frame);
        FAIL() << "no exception";
    } catch (const capture::FrameTextureCaptureTimeout& e) {
        EXPECT_STREQ("Texture frame capture timeout: Texture frame capture timeout", e.what());
    }
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));  // not the SDK's 3000 ms frame time-out
    // After the timeout the raw read fails too, with the shorter text of the timeout error.
    EXPECT_EQ("Texture frame capture timeout", errorOf([&] { cwGetRawFrameTexture(handle, &frame); }));
}

// A texture camera with a flash and a minimum interval between flashes, in ms.
struct TextureFlash {
    const char* name;
    bool colour;   // a colour texture camera is rebuilt at initialisation, with a manual-reset flash event
    int interval;  // ms
};

class CwLumeneraTextureFlash : public CwLumenera, public ::testing::WithParamInterface<TextureFlash> {};

// Consecutive texture captures must be at least the interval apart; an interval of 0 only checks
// that captures never block or fail.
TEST_P(CwLumeneraTextureFlash, EveryTextureCaptureKeepsTheInterval)
{
    const TextureFlash& c = GetParam();
    niTypes::niPtree tree = mainOnlyConfig();
    tree.put("Device.Info.camera_clr_id", niTypes::niString("1002"));
    tree.put("Device.Camera2.Lumenera.has_flash", true);
    tree.put("Device.Camera2.Lumenera.min_flash_strobe_interval", c.interval);
    if (c.colour) {
        tree.put("Device.Camera2.Lumenera.rgb", true);
        tree.put("Device.Camera2.Lumenera.white_balance", 1);
    }
    const cwHandle handle = initialize(tree);
    ASSERT_TRUE(cwIsComposite(handle));
    // The first capture starts the count; each later capture is measured from the start of the one
    // before it.
    auto previous = Clock::now();
    cwCapture(handle, false, true);  // the first passes at once
    for (int i = 1; i < 4; ++i) {
        const auto started = Clock::now();
        ASSERT_NO_THROW(cwCapture(handle, false, true)) << "capture " << i;
        // the interval started inside the previous call, after `previous`
        EXPECT_GE(Clock::now() - previous, std::chrono::milliseconds(c.interval)) << "capture " << i;
        previous = started;
    }
    // The interval wait must not change the capture: the last one is still armed and delivers on
    // the pulse.
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::textureSerial));  // the last capture is armed as usual
    Image frame;
    cwGetRawFrameTexture(handle, &frame);
    EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));
}

INSTANTIATE_TEST_SUITE_P(Cases, CwLumeneraTextureFlash,
                         ::testing::Values(TextureFlash{"Monochrome", false, 250}, TextureFlash{"Colour", true, 250},
                                           TextureFlash{"MonochromeWithoutInterval", false, 0}),
                         [](const ::testing::TestParamInfo<TextureFlash>& info) { return std::string(info.param.name); });

// Same flash parameters as above, but with the interval counted from the trigger pulses.
class CwLumeneraFlashToFlash : public CwLumenera, public ::testing::WithParamInterface<TextureFlash> {};

// The flash fires at the trigger pulse, when the frame comes: the interval counts from there, however late the
// pulse comes after the arming.
TEST_P(CwLumeneraFlashToFlash, PulsesKeepTheIntervalHoweverLateTheyCome)
{
    const TextureFlash& c = GetParam();
    niTypes::niPtree tree = mainOnlyConfig();
    tree.put("Device.Info.camera_clr_id", niTypes::niString("1002"));
    tree.put("Device.Camera2.Lumenera.has_flash", true);
    tree.put("Device.Camera2.Lumenera.min_flash_strobe_interval", c.interval);
    tree.put("Device.Camera2.Lumenera.rgb", c.colour);
    tree.put("Device.Camera2.Lumenera.white_balance", 1);
    const cwHandle handle = initialize(tree);
    Clock::time_point lastPulse;
    // Even takes pulse 50 ms before the interval has passed since arming, odd takes pulse at once;
    // in both cases the pulses must still be at least the interval apart, so cwCapture itself
    // holds back until the interval allows.
    for (int take = 0; take < 4; ++take) {
        ASSERT_NO_THROW(cwCapture(handle, false, true)) << "take " << take;
        if (take % 2 == 0)  // late, then at once
            std::this_thread::sleep_for(std::chrono::milliseconds(c.interval - 50));
        const Clock::time_point pulse = Clock::now();  // the frame, and with it the flash, comes after this
        ASSERT_TRUE(lucamsim::triggerPulse(lmtest::textureSerial));
        lucamsim::waitIdle();
        if (take > 0) {
            const double apart = std::chrono::duration<double, std::milli>(pulse - lastPulse).count();
            EXPECT_GE(apart, c.interval) << "ms from the last pulse, take " << take;
        }
        lastPulse = pulse;
        Image frame;
        cwGetRawFrameTexture(handle, &frame);
        EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));
    }

    // The next two frames are dropped; each lost frame must end its take so the following capture
    // is neither blocked nor refused.
    lucamsim::dropFrames(lmtest::textureSerial, 2);
    for (int lost = 0; lost < 2; ++lost) {  // a lost frame ends its take: the next capture still comes
        ASSERT_NO_THROW(cwCapture(handle, false, true)) << "after " << lost << " lost";
        ASSERT_TRUE(lucamsim::triggerPulse(lmtest::textureSerial));
        lucamsim::waitIdle();
    }
    Image frame;
    // Both captures lost their frames, so reading the raw texture times out; a fresh capture after
    // that delivers normally.
    EXPECT_THROW(cwGetRawFrameTexture(handle, &frame), capture::FrameTextureCaptureTimeout);
    ASSERT_NO_THROW(cwCapture(handle, false, true));
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::textureSerial));
    lucamsim::waitIdle();
    cwGetRawFrameTexture(handle, &frame);
    EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));
}

INSTANTIATE_TEST_SUITE_P(Cases, CwLumeneraFlashToFlash,
                         ::testing::Values(TextureFlash{"Monochrome", false, 300}, TextureFlash{"Colour", true, 300}),
                         [](const ::testing::TestParamInfo<TextureFlash>& info) { return std::string(info.param.name); });

// One float property set through a cw function and read back both through a getter and from the
// simulated camera of the given serial.
struct FloatProperty {
    const char* name;
    void (*set)(cwHandle, float);
    float (*get)(cwHandle);
    uint32_t property;
    uint32_t serial;
    float value;
};

class CwLumeneraProperty : public CwLumenera, public ::testing::WithParamInterface<FloatProperty> {};

TEST_P(CwLumeneraProperty, SetWritesTheCameraAndReadsBack)
{
    const FloatProperty& p = GetParam();
    const cwHandle handle = initialize(lmtest::scannerConfig());
    p.set(handle, p.value);
    EXPECT_FLOAT_EQ(p.value, p.get(handle));
    EXPECT_FLOAT_EQ(p.value, lucamsim::propertyValue(p.serial, p.property));
}

// Serials 1001 and 1002 name the main and texture cameras of the scanner config; the frame rate is
// read back through the camera object's clock speed, and the simulation holds it as the snapshot
// clock.
INSTANTIATE_TEST_SUITE_P(
    Properties, CwLumeneraProperty,
    ::testing::Values(FloatProperty{"Gamma", cwSetGamma, cwGetGamma, lucamsim::gamma, 1001, 2.5f},
                      FloatProperty{"Brightness", cwSetBrightness, cwGetBrightness, lucamsim::brightness, 1001, -12},
                      FloatProperty{"Contrast", cwSetContrast, cwGetContrast, lucamsim::contrast, 1001, 3},
                      FloatProperty{"Shutter", cwSetShutterSpeed, cwGetShutterSpeed, lucamsim::exposure, 1001, 33},
                      FloatProperty{"Gain", cwSetGain, cwGetGain, lucamsim::gain, 1001, 7},
                      FloatProperty{"Saturation", cwSetSaturation, cwGetSaturation, lucamsim::saturation, 1001, 1.5f},
                      FloatProperty{"GainR", cwSetGainR, cwGetGainR, lucamsim::gainRed, 1001, 1.25f},
                      FloatProperty{"GainB", cwSetGainB, cwGetGainB, lucamsim::gainBlue, 1001, 2},
                      FloatProperty{"StrobeDuration", cwSetStrobeDuration, cwGetStrobeDuration,
                                    lucamsim::strobeDuration, 1001, 4},
                      FloatProperty{"FrameRate", cwSetFrameRate, [](cwHandle h) {
                                        return static_cast<lmGrabber*>(cwGetDeviceInterface(h))->getClockSpeed();
                                    }, lucamsim::snapshotClock, 1001, 24},
                      FloatProperty{"TextureGamma", cwSetTextureGamma, cwGetTextureGamma, lucamsim::gamma, 1002, 3},
                      FloatProperty{"TextureGain", cwSetTextureGain, cwGetTextureGain, lucamsim::gain, 1002, 5},
                      FloatProperty{"TextureGainR", cwSetTextureGainR, cwGetTextureGainR, lucamsim::gainRed, 1002,
                                    1.75f}),
    [](const ::testing::TestParamInfo<FloatProperty>& info) { return std::string(info.param.name); });

TEST_F(CwLumenera, PropertyConversionsAndRefusals)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    // The hue is truncated toward zero, so -3.7 becomes -3 both in the getter and in the camera;
    // NaN is refused before it reaches the camera.
    cwSetHue(handle, -3.7f);
    EXPECT_FLOAT_EQ(-3, cwGetHue(handle));
    EXPECT_FLOAT_EQ(-3, lucamsim::propertyValue(lmtest::mainSerial, lucamsim::hue));
    EXPECT_THROW(cwSetHue(handle, std::numeric_limits<float>::quiet_NaN()), capture::InvalidProperty);

    // One green gain sets both green channels of the camera.
    cwSetGainG(handle, 1.5f);
    EXPECT_FLOAT_EQ(1.5f, cwGetGainG(handle));
    EXPECT_FLOAT_EQ(1.5f, lucamsim::propertyValue(lmtest::mainSerial, lucamsim::gainGreen1));
    EXPECT_FLOAT_EQ(1.5f, lucamsim::propertyValue(lmtest::mainSerial, lucamsim::gainGreen2));

    // A colour correction value of 6 on the main camera reads back as 0, while 3 on the texture
    // camera reads back unchanged.
    cwSetColorCorrection(handle, 6);
    EXPECT_EQ(0, cwGetColorCorrection(handle));
    cwSetTextureColorCorrection(handle, 3);
    EXPECT_EQ(3, cwGetTextureColorCorrection(handle));

    cwSetShutterSpeedAuto(handle, true);
    EXPECT_TRUE(cwGetShutterSpeedAuto(handle));
    cwSetTextureGainAuto(handle, true);
    EXPECT_TRUE(cwGetTextureGainAuto(handle));

    // Out-of-range gain and a NaN gamma reach the SDK and come back with its error code text,
    // unlike the range-checked settings path.
    EXPECT_EQ("Error code 32. A parameter representing a quantity is outside the allowed boundaries.",
              errorOf([&] { cwSetGain(handle, 30); }));
    EXPECT_EQ("Error code 32. A parameter representing a quantity is outside the allowed boundaries.",
              errorOf([&] { cwSetGamma(handle, std::numeric_limits<float>::quiet_NaN()); }));
    EXPECT_EQ("Property 'exposure' is not available.", errorOf([&] { cwSetExposure(handle, 1); }));
    EXPECT_THROW(cwGetExposureAuto(handle), capture::PropertyNotAvailable);
    // cwSetTriggerDelay has no implementation to bind: its error text begins with the failed
    // binding of that name.
    EXPECT_EQ(0u, errorOf([&] { cwSetTriggerDelay(handle, 1); }).find("SetProcAddress 'cwSetTriggerDelay' failed: "));
    EXPECT_TRUE(cwCheckFirmware(handle, nullptr, nullptr));
    EXPECT_FALSE(cwStart(handle));

    // The vector starts with a stray value to show it is replaced by the camera's frame rates.
    std::vector<float> rates{99};
    cwGetAvailableFrameRates(handle, &rates);
    EXPECT_EQ((std::vector<float>{7.5f, 15.0f, 30.0f}), rates);
    EXPECT_EQ(1, cwGetTextureBayerTileFormat(handle));  // colour format 8
}

// Only bit 0 of the GPIO inputs matters: 0xF1 has it set and counts as pressed, 0xFE has it clear;
// a failed GPIO read raises an error instead of reporting a state.
TEST_F(CwLumenera, ButtonIsBitZeroOfTheInputs)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    lucamsim::setGpioInputs(lmtest::mainSerial, 0xF1);
    EXPECT_TRUE(cwIsButtonPressed(handle));
    lucamsim::setGpioInputs(lmtest::mainSerial, 0xFE);
    EXPECT_FALSE(cwIsButtonPressed(handle));
    lucamsim::failCall("LucamGpioRead", 49);
    EXPECT_THROW(cwIsButtonPressed(handle), capture::BaseError);
}

// cwGetSettings then cwSetSettings applies a changed gain and shutter; a shutter outside
// 0.01..1000 refuses the whole set, so the gain of 2 sent with it is not applied either.
TEST_F(CwLumenera, SettingsRoundTripAndRangeErrors)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    CameraSettings settings;
    cwGetSettings(handle, &settings);
    settings.gainValue = 8;
    settings.shutterSpeedValue = 42;
    cwSetSettings(handle, &settings);
    EXPECT_FLOAT_EQ(8, cwGetGain(handle));
    EXPECT_FLOAT_EQ(42, lucamsim::cameraState(lmtest::mainSerial).snapshot.exposure);

    settings.gainValue = 2;
    settings.shutterSpeedValue = 5000;  // beyond the camera's range: nothing is applied
    EXPECT_EQ("Invalid property value 5000, available diapason 0.01..1000",
              errorOf([&] { cwSetSettings(handle, &settings); }));
    EXPECT_FLOAT_EQ(8, cwGetGain(handle));
    settings.shutterSpeedValue = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(cwSetSettings(handle, &settings), capture::InvalidProperty);
}

// One bad field in otherwise valid settings; text is the range error it must raise.
struct SettingsError {
    const char* name;
    void (*change)(CameraSettings&);
    const char* text;  // the range error; values are checked against the camera's ranges
};

class CwLumeneraSettingsError : public CwLumenera, public ::testing::WithParamInterface<SettingsError> {};

// Gain 8 rides along with the bad field; afterwards the gain is still the configured 4, so nothing
// of the set was applied.
TEST_P(CwLumeneraSettingsError, AppliesNothing)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    CameraSettings settings;
    cwGetSettings(handle, &settings);
    settings.gainValue = 8;
    GetParam().change(settings);
    EXPECT_EQ(GetParam().text, errorOf([&] { cwSetSettings(handle, &settings); }));
    EXPECT_FLOAT_EQ(4, cwGetGain(handle));
}

// Hue worked values: 200.5 truncates to 200 and -181.9 to -181, both outside -180..180; 3e9 does
// not fit an int and is reported as the float it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, CwLumeneraSettingsError,
    ::testing::Values(
        SettingsError{"Saturation", [](CameraSettings& s) { s.saturationValue = 2.5f; },
                      "Invalid property value 2.5, available diapason 0..2"},
        // the hue is truncated toward zero first, then checked in the int form
        SettingsError{"HueAbove", [](CameraSettings& s) { s.hueValue = 200.5f; },
                      "Invalid property value 200, available diapason -180..180"},
        SettingsError{"HueBelow", [](CameraSettings& s) { s.hueValue = -181.9f; },
                      "Invalid property value -181, available diapason -180..180"},
        SettingsError{"HueBeyondInt", [](CameraSettings& s) { s.hueValue = 3e9f; },
                      "Invalid property value 3e+09, available diapason -180..180"}),
    [](const ::testing::TestParamInfo<SettingsError>& info) { return std::string(info.param.name); });

// -180.9 truncates to -180, on the range's edge, so it is accepted.
TEST_F(CwLumenera, SettingsHueTruncatesIntoTheRange)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    CameraSettings settings;
    cwGetSettings(handle, &settings);
    settings.hueValue = -180.9f;
    cwSetSettings(handle, &settings);
    EXPECT_FLOAT_EQ(-180, cwGetHue(handle));
}

// The strobe-off set has its own shutter of 60 with auto exposure and a gain of 6; enabling the
// strobe brings back 20 and 4 and the SDK's strobe use in the snapshot.
TEST_F(CwLumenera, StrobeSwitchesBetweenTheTwoParameterSets)
{
    const cwHandle handle = initialize(lmtest::scannerConfig());
    cwDisableStrobe(handle);
    lmGrabber* camera = static_cast<lmGrabber*>(cwGetDeviceInterface(handle));
    EXPECT_FALSE(camera->getStrobeEnable());
    EXPECT_FLOAT_EQ(60, camera->getShutterSpeed());
    EXPECT_TRUE(camera->isAutoExposure());
    EXPECT_FLOAT_EQ(6, camera->getGain());
    cwEnableStrobe(handle);
    EXPECT_TRUE(camera->getStrobeEnable());
    EXPECT_FLOAT_EQ(20, camera->getShutterSpeed());
    EXPECT_FLOAT_EQ(4, camera->getGain());
    EXPECT_EQ(1, lucamsim::cameraState(lmtest::mainSerial).snapshot.useStrobe);

    // The texture camera's flash is switched separately from the main camera's strobe.
    cwEnableTextureFlash(handle, false);
    EXPECT_FALSE(static_cast<lmGrabber*>(cwGetTextureDeviceInterface(handle))->getStrobeEnable());
}

// Colour gains set under one strobe set must survive the switch to the other set, in both
// directions, in the getters and in the camera.
TEST_F(CwLumenera, StrobeSwitchesCarryTheColourGains)
{
    niTypes::niPtree tree;
    tree.put("Device.Camera.Lumenera.rgb", true);
    tree.put("Device.Camera.Lumenera.white_balance", 1);
    tree.put("Device.Camera.Lumenera.exposure", 20.0f);
    // The colour-sensor camera opened as main camera, so its simulated state is read under the
    // texture serial.
    const cwHandle handle = initialize(tree, "#1002");
    lmGrabber* camera = static_cast<lmGrabber*>(cwGetDeviceInterface(handle));
    auto expectGains = [&](float red, float blue, float green) {
        EXPECT_FLOAT_EQ(red, cwGetGainR(handle));
        EXPECT_FLOAT_EQ(blue, cwGetGainB(handle));
        EXPECT_FLOAT_EQ(green, camera->getGainG1());
        EXPECT_FLOAT_EQ(green, camera->getGainG2());
        EXPECT_FLOAT_EQ(red, lucamsim::propertyValue(lmtest::textureSerial, lucamsim::gainRed));
        EXPECT_FLOAT_EQ(blue, lucamsim::propertyValue(lmtest::textureSerial, lucamsim::gainBlue));
        EXPECT_FLOAT_EQ(green, lucamsim::propertyValue(lmtest::textureSerial, lucamsim::gainGreen1));
        EXPECT_FLOAT_EQ(green, lucamsim::propertyValue(lmtest::textureSerial, lucamsim::gainGreen2));
    };
    cwSetGainR(handle, 2);
    cwSetGainB(handle, 2.5f);
    cwSetGainG(handle, 1.75f);
    cwDisableStrobe(handle);
    EXPECT_FLOAT_EQ(60, camera->getShutterSpeed());  // the strobe-off set, with the gains set under the strobe
    expectGains(2, 2.5f, 1.75f);

    cwSetGainR(handle, 3);
    cwSetGainB(handle, 1.25f);
    cwSetGainG(handle, 0.5f);
    cwEnableStrobe(handle);
    EXPECT_FLOAT_EQ(20, camera->getShutterSpeed());
    expectGains(3, 1.25f, 0.5f);
}

// One cw function called with a handle no record has, and the exact text it must raise.
struct NotInitializedCase {
    const char* name;
    std::function<void(cwHandle)> call;
    const char* text;
};

class CwLumeneraUnknownHandle : public CwLumenera, public ::testing::WithParamInterface<NotInitializedCase> {};

TEST_P(CwLumeneraUnknownHandle, RaisesTheFunctionsText)
{
    // known + 1 is never a record's handle, and the failed call must not touch the record map.
    const cwHandle known = initialize(lmtest::scannerConfig());
    EXPECT_EQ(GetParam().text, errorOf([&] { GetParam().call(known + 1); }));
    EXPECT_TRUE(cwIsComposite(known));  // the map is unchanged
}

// At namespace scope so the lambdas of the cases below can use them without captures.
Image scratch;
CameraSettings scratchSettings;

INSTANTIATE_TEST_SUITE_P(
    Calls, CwLumeneraUnknownHandle,
    ::testing::Values(
        NotInitializedCase{"Capture", [](cwHandle h) { cwCapture(h, true, true); },
                           "cwCapture: camera hasn't been initialized!"},
        NotInitializedCase{"GetFrame", [](cwHandle h) { cwGetFrame(h, &scratch); },
                           "cwGetFrame: camera hasn't been initialized!"},
        NotInitializedCase{"IsComposite", [](cwHandle h) { cwIsComposite(h); },
                           "cwIsComposite: camera hasn't been initialized!"},
        NotInitializedCase{"EnableStrobe", [](cwHandle h) { cwEnableStrobe(h); },
                           "cwEnableStrobe: camera hasn't been initialized!"},
        NotInitializedCase{"DisableStrobe", [](cwHandle h) { cwDisableStrobe(h); },
                           "cwDisableStrobe: camera hasn't been initialized!"},
        NotInitializedCase{"EnableTextureFlash", [](cwHandle h) { cwEnableTextureFlash(h, true); },
                           "cwEnableTextureFlash: camera hasn't been initialized!"},
        NotInitializedCase{"GetFrameTexture", [](cwHandle h) { cwGetFrameTexture(h, &scratch); },
                           "cwGetFrameTexture: device hasn't been initialized!"},
        NotInitializedCase{"GetRawFrameTexture", [](cwHandle h) { cwGetRawFrameTexture(h, &scratch); },
                           "cwGetFrameTexture: device hasn't been initialized!"},
        NotInitializedCase{"ConvertTextureRawToRgb", [](cwHandle h) { cwConvertTextureRawToRgb(h, &scratch, &scratch); },
                           "cwGetFrameTexture: device hasn't been initialized!"},
        NotInitializedCase{"SetGamma", [](cwHandle h) { cwSetGamma(h, 1); },
                           "Error at cwSetGamma - camera hasn't been initialized!"},
        NotInitializedCase{"GetTextureHue", [](cwHandle h) { cwGetTextureHue(h); },
                           "Error at cwGetTextureHue - camera hasn't been initialized!"},
        NotInitializedCase{"GetSettings", [](cwHandle h) { cwGetSettings(h, &scratchSettings); },
                           "Error at cwGetSettings - camera hasn't been initialized!"},
        NotInitializedCase{"IsButtonPressed", [](cwHandle h) { cwIsButtonPressed(h); },
                           "Error at cwIsButtonPressed - camera hasn't been initialized!"},
        NotInitializedCase{"GetSerialNumber", [](cwHandle h) { cwGetSerialNumber(h); },
                           "Error at cwGetSerialNumber - camera hasn't been initialized!"}),
    [](const ::testing::TestParamInfo<NotInitializedCase>& info) { return std::string(info.param.name); });

// Texture reads and texture captures on a record without a texture camera raise the same text, and
// the texture interface is null for that record and for an unknown handle alike.
TEST_F(CwLumenera, RecordWithoutTextureCamera)
{
    mainSettings.useTextureCamera = false;
    const cwHandle handle = initialize(lmtest::scannerConfig());
    const char* const text = "cwGetFrameTexture: texture camera hasn't been initialized!";
    EXPECT_EQ(text, errorOf([&] { cwGetFrameTexture(handle, &scratch); }));
    EXPECT_EQ(text, errorOf([&] { cwCapture(handle, false, true); }));
    EXPECT_EQ(nullptr, cwGetTextureDeviceInterface(handle));
    EXPECT_EQ(nullptr, cwGetTextureDeviceInterface(handle + 1));
}

// A third simulated camera with serial 3003 gives two separate records; cwDeinitialize with a
// handle releases only its record, and 0 releases every record.
TEST_F(CwLumenera, DeinitializeReleasesOneOrAll)
{
    lucamsim::addCamera(lmtest::camera(3003, 140, 0));
    const cwHandle scanner = initialize(lmtest::scannerConfig());
    const cwHandle other = initialize(mainOnlyConfig(), "#3003");
    ASSERT_TRUE(lucamsim::cameraState(3003).open);
    // An unknown handle is ignored, leaving both records open.
    cwDeinitialize(other + 1);  // unknown: nothing
    cwDeinitialize(other);
    EXPECT_FALSE(lucamsim::cameraState(3003).open);
    EXPECT_TRUE(lmtest::anyCameraOpen());

    initialize(mainOnlyConfig(), "#3003");
    cwDeinitialize(0);
    EXPECT_FALSE(lmtest::anyCameraOpen());
    EXPECT_FALSE(lucamsim::cameraState(3003).open);
    // After the release of all records the scanner's handle is unknown, and a second release of
    // all on the empty map does nothing.
    EXPECT_THROW(cwIsComposite(scanner), std::runtime_error);
    cwDeinitialize(0);  // empty map: nothing
}

}  // namespace

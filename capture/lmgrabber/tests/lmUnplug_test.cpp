// A scanner pulled out and plugged back in, with liblmGrabber.so loaded by path as a host loads it: every call
// on the pulled cameras fails within its wait, releasing them leaves nothing open, and the cameras plugged back
// are listed, opened and deliver frames again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture/lmgrabber/tests/LumeneraTestCameras.h"
#include "capture/tests/CwLibrary.h"
#include "capture/tests/UnplugMoments.h"

namespace {

using captest::CwLibrary;
using captest::Moment;
using captest::Unplug;
using lmtest::errorOf;
using Image = niTypes::niImage<unsigned char>;

const char* const mainId = "Lumenera Lu070 #1001";

void unplugScanner()
{
    lucamsim::removeCamera(lmtest::mainSerial);
    lucamsim::removeCamera(lmtest::textureSerial);
}

void replugScanner()
{
    lucamsim::addCamera(lmtest::camera(lmtest::mainSerial, 140, 0));
    lucamsim::addCamera(lmtest::camera(lmtest::textureSerial, 149, 8));
}

class LumeneraUnplug : public ::testing::TestWithParam<Unplug> {
protected:
    void SetUp() override
    {
        lmtest::connectScanner();
        ASSERT_TRUE(library.loaded());
    }
    void TearDown() override
    {
        if (library.loaded())
            library.deinitialize(0);
        lucamsim::reset();
    }

    cwHandle initialize() { return library.open(mainId, lmtest::scannerConfig()); }

    CwLibrary library{LMGRABBER_LIBRARY, GetParam().mode};
};

TEST_P(LumeneraUnplug, CallsFailAndTheScannerPluggedBackWorks)
{
    const cwHandle handle = initialize();
    ASSERT_NE(0, handle);
    Image frame;
    switch (GetParam().moment) {
    case Moment::BetweenCalls:
        unplugScanner();
        library.capture(handle, false, false);  // a software take
        EXPECT_NE("no exception", errorOf([&] { library.getFrame(handle, &frame); }));
        EXPECT_NE("no exception", errorOf([&] { library.capture(handle, true, false); }));
        break;
    case Moment::DuringFrameWait: {
        library.capture(handle, true, false);  // armed: the frame waits for a trigger pulse
        std::thread pull([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            unplugScanner();
        });
        const std::string error = errorOf([&] { library.getFrame(handle, &frame); });
        pull.join();
        EXPECT_EQ("Frame capture timeout expired", error);
        break;
    }
    case Moment::WhileTheSdkDelivers:
        library.capture(handle, true, false);
        ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));  // delivered on the SDK's thread, maybe now
        unplugScanner();
        errorOf([&] { library.getFrame(handle, &frame); });  // the frame, or a time-out: either is sound
        break;
    case Moment::BeforeDeinitialize:
        unplugScanner();
        break;
    }
    EXPECT_EQ("no exception", errorOf([&] { library.deinitialize(handle); }));
    lucamsim::waitIdle();
    EXPECT_EQ(2, lucamsim::countCalls("LucamCameraOpen"));
    EXPECT_EQ(2, lucamsim::countCalls("LucamCameraClose"));  // both pulled cameras released

    replugScanner();
    std::vector<std::string> names;
    const std::wstring option;
    EXPECT_EQ(2, library.availableCameras(&names, &option));
    EXPECT_EQ((std::vector<std::string>{"Lumenera Lu070 #1001", "Lumenera Lu050C #1002"}), names);
    const cwHandle again = initialize();
    ASSERT_NE(0, again);
    EXPECT_TRUE(lucamsim::cameraState(lmtest::mainSerial).open);
    EXPECT_TRUE(lucamsim::cameraState(lmtest::textureSerial).open);
    library.capture(again, true, false);
    ASSERT_TRUE(lucamsim::triggerPulse(lmtest::mainSerial));
    EXPECT_EQ("no exception", errorOf([&] { library.getFrame(again, &frame); }));
    ASSERT_EQ(lmtest::frameWidth * lmtest::frameHeight, frame.dataSize);
    EXPECT_EQ(lmtest::rowFrame(), std::vector<unsigned char>(frame.data, frame.data + frame.dataSize));
    library.deinitialize(0);
    EXPECT_FALSE(lmtest::anyCameraOpen());
}

INSTANTIATE_TEST_SUITE_P(Moments, LumeneraUnplug, captest::unplugMoments(), captest::unplugName);

}  // namespace

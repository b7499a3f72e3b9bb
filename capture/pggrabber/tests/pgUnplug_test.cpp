// A scanner pulled out and plugged back in, with libpgGrabber.so loaded by path as a host loads it: every call
// on the pulled cameras fails within its wait, releasing them leaves no camera connected, and the cameras
// plugged back are listed, opened and deliver frames again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture/pggrabber/tests/MessageOf.h"
#include "capture/pggrabber/tests/SimCameras.h"
#include "capture/tests/CwLibrary.h"
#include "capture/tests/UnplugMoments.h"

namespace {

using captest::CwLibrary;
using captest::Moment;
using captest::Unplug;
using pgtest::countCalls;
using pgtest::messageOf;
using Image = niTypes::niImage<unsigned char>;

using pgtest::plugScanner;

const unsigned int mainSerial = pgtest::scannerMain;
const unsigned int textureSerial = pgtest::scannerTexture;

void unplugScanner()
{
    fc2sim::removeCamera(mainSerial);
    fc2sim::removeCamera(textureSerial);
}

// Every connection the library made to the scanner's cameras was ended.
void expectNothingConnected()
{
    for (unsigned int serial : {mainSerial, textureSerial})
        EXPECT_EQ(countCalls(serial, "Connect"), countCalls(serial, "Disconnect")) << serial;
}

class PointGreyUnplug : public ::testing::TestWithParam<Unplug> {
protected:
    void SetUp() override
    {
        fc2sim::reset();
        plugScanner();
        ASSERT_TRUE(library.loaded());
    }
    void TearDown() override
    {
        if (library.loaded())
            library.deinitialize(0);
        fc2sim::reset();
    }

    cwHandle initialize() { return library.open("2001", pgtest::scannerConfig()); }

    CwLibrary library{PGGRABBER_LIBRARY, GetParam().mode};
};

TEST_P(PointGreyUnplug, CallsFailAndTheScannerPluggedBackWorks)
{
    const cwHandle handle = initialize();
    ASSERT_NE(0, handle);
    Image frame;
    switch (GetParam().moment) {
    case Moment::BetweenCalls:
        unplugScanner();
        EXPECT_NE("(no exception)", messageOf([&] { library.getFrame(handle, &frame); }));
        break;
    case Moment::DuringFrameWait: {
        library.setHwTrigger(handle, true);  // the frame waits for a trigger pulse
        std::thread pull([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            unplugScanner();
        });
        const std::string error = messageOf([&] { library.getFrame(handle, &frame); });
        pull.join();
        EXPECT_EQ("Capture timeout", error);
        break;
    }
    case Moment::WhileTheSdkDelivers: {
        library.setHwTrigger(handle, true);
        std::thread pull([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            fc2sim::pulseHardwareTrigger(mainSerial);  // taken on the SDK's thread, maybe as the camera goes
            unplugScanner();
        });
        messageOf([&] { library.getFrame(handle, &frame); });  // the frame, or a failure: either is sound
        pull.join();
        break;
    }
    case Moment::BeforeDeinitialize:
        unplugScanner();
        break;
    }
    EXPECT_EQ("(no exception)", messageOf([&] { library.deinitialize(handle); }));
    expectNothingConnected();

    plugScanner();
    std::vector<std::string> names;
    const std::wstring option;
    EXPECT_EQ(2, library.availableCameras(&names, &option));
    EXPECT_EQ((std::vector<std::string>{"2001", "2002"}), names);
    const cwHandle again = initialize();
    ASSERT_NE(0, again);
    EXPECT_TRUE(fc2sim::isCapturing(mainSerial));
    EXPECT_TRUE(fc2sim::isCapturing(textureSerial));
    fc2sim::queueFrame(mainSerial, pgtest::flatFrame(960, 1280, 77));
    EXPECT_EQ("(no exception)", messageOf([&] { library.getFrame(again, &frame); }));
    EXPECT_EQ(1280, frame.width);
    EXPECT_EQ(960, frame.height);
    EXPECT_EQ(77, frame.data[frame.dataSize / 2]);
    library.deinitialize(0);
    expectNothingConnected();
    EXPECT_EQ(0, fc2sim::busManagerCount());
}

INSTANTIATE_TEST_SUITE_P(Moments, PointGreyUnplug, captest::unplugMoments(), captest::unplugName);

}  // namespace

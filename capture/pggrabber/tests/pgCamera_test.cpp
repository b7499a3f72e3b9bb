/*
 * Checks pgGrabber and its bus helpers against the simulated FlyCapture2 bus. Each test puts
 * cameras on the simulated bus and opens them through the grabber. It then compares what the
 * grabber reports with the SDK calls, register values and states that the simulation logged. The
 * PgCamera fixture resets the simulation before and after every test and drops the library's bus
 * manager, so no camera, call log or bus manager carries over. Failures are provoked by arming the
 * simulation to fail a named call once, drop or corrupt frames, or stay busy, and the resulting
 * exception text is compared word for word. The usual path is open, change of parameters, start,
 * then captureFrame, with clearCalls placed just before the step whose calls are counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "capture/CaptureErrors.h"
#include "capture/pggrabber/iCameraBase.h"
#include "capture/pggrabber/niPgGrabberUSB.h"
#include "capture/pggrabber/pgBus.h"
#include "capture/pggrabber/pgGrabber.h"
#include "capture/pggrabber/tests/MessageOf.h"
#include "capture/pggrabber/tests/SimCameras.h"

namespace {

using namespace FlyCapture2;
using pgtest::callsStartingWith;
using pgtest::countCalls;
using pgtest::messageOf;

// The message of a plain std::exception thrown by f; a std::runtime_error is marked as such.
std::string plainMessageOf(const std::function<void()>& f)
{
    // Handlers are tried in order, so std::runtime_error must come before std::exception; the
    // other way round every runtime_error would be taken by the base handler and lose its mark,
    // which GigeConnectFailuresReleaseTheCamera relies on to tell the two kinds apart.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Reached only when f returns normally; no expected message in these tests equals this text,
    // so a missing throw shows up as a mismatch.
    return "(no exception)";
}

class PgCamera : public testing::Test {
protected:
    // Starting from an empty simulation means each test's cameras, call log and failure settings
    // are its own.
    void SetUp() override { fc2sim::reset(); }
    void TearDown() override
    {
        // The library's shared bus manager is dropped before the reset, so the next test starts
        // without one; BusListsAndFindsCamerasByExactSerial depends on this when it enumerates
        // before any bus manager exists.
        releaseBusManager();
        fc2sim::reset();
    }

    // The camera must be on the simulated bus before the constructor runs, because the constructor
    // looks it up by its serial as decimal text and connects at once.
    static std::unique_ptr<pgGrabber> open(const fc2sim::CameraSpec& cameraSpec)
    {
        fc2sim::addCamera(cameraSpec);
        return std::make_unique<pgGrabber>(std::to_string(cameraSpec.serial));
    }

    // Read-modify-write: starting from the current parameters means only the fields that edit
    // touches differ, which lets tests count exactly what setParameters sends for those fields.
    static void change(pgGrabber& camera, const std::function<void(pgGrabber::pgParameters&)>& edit)
    {
        pgGrabber::pgParameters p = camera.getParameters();
        edit(p);
        camera.setParameters(p);
    }
};

TEST_F(PgCamera, ConnectBringsTheCameraIntoAKnownState)
{
    fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(100);
    // Both properties start in automatic mode, so the assertions below show the connect switching
    // them to manual.
    cameraSpec.properties[SHUTTER].autoMode = true;
    cameraSpec.properties[AUTO_EXPOSURE].autoMode = true;
    const auto camera = open(cameraSpec);

    // The trigger, register, timeout, pan and tilt values are the state the USB connect writes;
    // the GigE connect in GigeConnectSetsPacketsAreaAndTimeout writes polarity 0 and a 1000 ms
    // timeout instead.
    const TriggerMode trigger = fc2sim::triggerMode(100);
    EXPECT_TRUE(trigger.onOff);
    EXPECT_EQ(7u, trigger.source);
    EXPECT_EQ(1u, trigger.polarity);
    EXPECT_EQ(0x80000000u, fc2sim::registerValue(100, 0x610));
    EXPECT_EQ(3000, fc2sim::configuration(100).grabTimeout);
    EXPECT_FALSE(fc2sim::property(100, SHUTTER).autoManualMode);
    EXPECT_FALSE(fc2sim::property(100, AUTO_EXPOSURE).autoManualMode);
    EXPECT_EQ(8u, fc2sim::property(100, PAN).valueA);
    EXPECT_EQ(2u, fc2sim::property(100, TILT).valueA);
    for (unsigned int source = 0; source < 4; ++source)
        EXPECT_FALSE(fc2sim::strobe(100, source).onOff);
    EXPECT_EQ(4, countCalls(100, "SetGPIOPinDirection"));

    const pgGrabber::pgParameters& p = camera->getParameters();
    EXPECT_TRUE(p.shutterSpeedAvailable && p.shutterSpeedOn);
    EXPECT_FALSE(p.shutterSpeedAuto);
    EXPECT_FLOAT_EQ(66.0f, p.maxShutterSpeed);
    EXPECT_FLOAT_EQ(10.0f, p.shutterSpeed);
    EXPECT_TRUE(p.gainAvailable && p.gainOn);
    EXPECT_TRUE(p.temperatureAvailable);
    EXPECT_FALSE(p.hueAvailable);
    EXPECT_FALSE(p.useHwTrigger);
    EXPECT_FALSE(p.exposureOn);
    EXPECT_EQ(100u, camera->getSerialNumber());
    // a monochrome camera sets no colour processing and keeps the record's white balance
    EXPECT_EQ(0, countCalls(0, "SetDefaultColorProcessing"));
    EXPECT_FALSE(p.wbAvailable);
    EXPECT_EQ(1023, p.maxWb);
    EXPECT_EQ("Property 'ColorProcessingMethod' is not available.",
              messageOf([&] { camera->setColorMethod(pgGrabber::CM_EDGE_SENSING); }));
    // Traced in TemperatureIsWholeKelvinsInCelsius: the default reading converts to 26.85 degrees.
    EXPECT_NEAR(26.85f, camera->getTemperature(), 0.005f);
}

TEST_F(PgCamera, TemperatureIsWholeKelvinsInCelsius)
{
    // value A in tenths of a kelvin; the tenths are dropped before the conversion
    const std::pair<unsigned int, float> cases[] = {{3000, 26.85f}, {3005, 26.85f}, {3009, 26.85f}, {2745, 0.85f}};
    unsigned int serial = 150;
    // Worked: 3009 tenths becomes 300 K and 300 - 273.15 = 26.85, the same as 3000 and 3005; 2745
    // becomes 274 K, giving 0.85. Each case takes a fresh serial from 151 upward, so each is its
    // own camera.
    for (auto [tenths, celsius] : cases) {
        fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(++serial);
        cameraSpec.properties[TEMPERATURE].valueA = tenths;
        EXPECT_NEAR(celsius, open(cameraSpec)->getTemperature(), 0.005f) << tenths;
    }
}

TEST_F(PgCamera, ACameraMakesOnlyTheBusObjectsItWasNotGiven)
{
    fc2sim::addCamera(fc2sim::defaultCamera(160));
    {
        niPgGrabberUSB camera;
        camera.setBusMutex(&busMutex);  // the library's mutex, but no bus manager
        camera.connect2Camera(160);
        EXPECT_TRUE(fc2sim::isConnected(160));
        // One bus manager was made because none was given.
        EXPECT_EQ(1, fc2sim::busManagerCount());
    }
    EXPECT_EQ(0, fc2sim::busManagerCount());  // its own bus manager went with it, the library's mutex stays
    // try_lock succeeds only if the destroyed camera left the shared mutex unlocked.
    EXPECT_TRUE(busMutex.try_lock());
    busMutex.unlock();
    EXPECT_FALSE(fc2sim::isConnected(160));
}

TEST_F(PgCamera, ColourCameraGetsItsProcessingAndWhiteBalanceRange)
{
    const auto camera = open(fc2sim::defaultCamera(101, INTERFACE_USB3, true));
    // Exactly one colour-processing call, with argument 4, is logged for the connect of a colour
    // camera.
    EXPECT_EQ(1, countCalls(0, "SetDefaultColorProcessing 4"));
    const pgGrabber::pgParameters& p = camera->getParameters();
    EXPECT_TRUE(p.wbAvailable && p.wbOn && p.hueAvailable && p.saturationAvailable && p.hueOn);
    // Setting the red component writes value A only; value B keeps the 810 it had.
    camera->setWbR(700);
    EXPECT_EQ(700u, fc2sim::property(101, WHITE_BALANCE).valueA);
    EXPECT_EQ(810u, fc2sim::property(101, WHITE_BALANCE).valueB);
    // 5000 is above the white balance maximum of 1023, so the setter throws and value B stays 810
    // both on the camera and in getWbB.
    EXPECT_THROW(camera->setWbB(5000), std::runtime_error);
    EXPECT_EQ(810, camera->getWbB());
    const pgGrabber::CamInfo info = camera->getCameraInfo();
    EXPECT_EQ("101", info.serialNumber);
    EXPECT_EQ(1, info.isColor);
    EXPECT_EQ(niBayerConversions::RGGB, camera->getBayerTileFormat());
}

TEST_F(PgCamera, BusListsAndFindsCamerasByExactSerial)
{
    // Starting with a stale entry shows that enumerateCameras clears the list even when it finds
    // nothing.
    std::vector<std::string> names = {"stale"};
    // No bus manager exists yet and no camera is on the bus, so the count is 0; RescanBus is
    // logged only once forceIpForGigeCameras has created a bus manager.
    EXPECT_EQ(0u, pgGrabber::enumerateCameras(names));
    EXPECT_TRUE(names.empty());
    pgGrabber::forceIpForGigeCameras();  // a bus manager exists now: the SDK is asked
    EXPECT_EQ(1, countCalls(0, "RescanBus"));

    fc2sim::addCamera(fc2sim::defaultCamera(12345));
    fc2sim::addCamera(fc2sim::defaultCamera(678, INTERFACE_GIGE));
    EXPECT_EQ(2u, pgGrabber::enumerateCameras(names));
    // The names come back in the order the cameras were added.
    EXPECT_EQ((std::vector<std::string>{"12345", "678"}), names);
    EXPECT_EQ(2u, pgGrabber::getNumCameras());
    // The serial must match as text exactly: a leading zero, a leading space, a prefix of the
    // serial and the empty string all fail, and none of them leaves camera 678 connected.
    for (const char* text : {"0678", " 678", "67", ""})
        EXPECT_EQ("Camera not found", messageOf([&] { pgGrabber camera(text); })) << text;
    EXPECT_FALSE(fc2sim::isConnected(678));

    std::vector<pgGrabber::CamInfo> infos;
    EXPECT_EQ(2u, pgGrabber::enumerateCameras(infos));
    // 3 is the interface type the bus description gives the GigE camera; the GigE tests pass the
    // same value to the CamInfo constructor.
    EXPECT_EQ(3, infos[1].interfaceType);
    EXPECT_EQ("678", infos[1].serialNumber);

    pgGrabber camera("678");
    EXPECT_TRUE(fc2sim::isConnected(678));
    EXPECT_FALSE(fc2sim::isConnected(12345));
}

TEST_F(PgCamera, DescribingBusCamerasLeavesAnOpenCameraCapturing)
{
    // Both cameras capture before the bus is described, and one frame is grabbed so that capture
    // is known to be live.
    const auto usb = open(fc2sim::defaultCamera(130));
    const auto gige = open(fc2sim::defaultCamera(131, INTERFACE_GIGE));
    usb->start();
    gige->start();
    niTypes::niImage<unsigned char> frame;
    usb->captureFrame(frame);

    // Clearing here leaves only the calls made by the enumeration in the log.
    fc2sim::clearCalls();
    std::vector<pgGrabber::CamInfo> cameras;
    ASSERT_EQ(2u, pgGrabber::enumerateCameras(cameras));
    EXPECT_EQ(1, countCalls(130, "Connect"));  // the describing object's own connection
    // The describing object connects and disconnects once on its own, and the open cameras keep
    // capturing and still deliver 1280-wide frames.
    EXPECT_EQ(1, countCalls(130, "Disconnect"));
    EXPECT_TRUE(fc2sim::isCapturing(130));
    EXPECT_TRUE(fc2sim::isCapturing(131));
    usb->captureFrame(frame);
    EXPECT_EQ(1280, frame.width);
    gige->captureFrame(frame);
    EXPECT_EQ(1280, frame.width);

    // a second object on the same camera connects and lets go without touching the first one's capture
    {
        const pgGrabber second("130");
        EXPECT_EQ(130u, second.getSerialNumber());
    }
    // After second goes out of scope, the first object's connection and capture remain, shown by
    // the 960-row frame that follows.
    EXPECT_TRUE(fc2sim::isConnected(130));
    usb->captureFrame(frame);
    EXPECT_EQ(960, frame.height);
}

TEST_F(PgCamera, OnlyUsbAndGigeInterfacesAreOpened)
{
    fc2sim::addCamera(fc2sim::defaultCamera(7));
    // Types 0 and 4 are not the USB or GigE types, so construction fails before any Connect is
    // sent.
    for (int type : {0, 4}) {
        pgGrabber::CamInfo info;
        info.serialNumber = "7";
        info.interfaceType = type;
        EXPECT_EQ("Error init", messageOf([&] { pgGrabber camera(info); }));
    }
    EXPECT_EQ(0, countCalls(7, "Connect"));
}

TEST_F(PgCamera, AFailedConnectReleasesTheCamera)
{
    fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(8);
    // Without software trigger support the connect throws, and it must leave the camera
    // disconnected.
    cameraSpec.softwareTrigger = false;
    fc2sim::addCamera(cameraSpec);
    EXPECT_EQ("This camera does not support external trigger.", messageOf([] { pgGrabber camera("8"); }));
    EXPECT_FALSE(fc2sim::isConnected(8));

    fc2sim::addCamera(fc2sim::defaultCamera(9));
    // The SDK description of the failed GetCameraInfo is joined after "Description: " and followed
    // directly by "Error code: 1", with no space in between.
    fc2sim::failNext(9, "GetCameraInfo", PGRERROR_FAILED, 2, "no info");
    EXPECT_EQ("Capture module, GetCameraInfo error. Description: no infoError code: 1",
              messageOf([] { pgGrabber camera("9"); }));
}

// One firmware case: the raw register value, the version expected from it, and whether
// checkFirmwareVersion accepts that version.
struct FirmwareCase {
    unsigned int registerValue;
    unsigned int major, minor, revision;
    bool passes;
};

// Parameterised over FirmwareCase; it inherits the fixture's reset and teardown.
class PgFirmware : public PgCamera, public testing::WithParamInterface<FirmwareCase> {};

TEST_P(PgFirmware, ReadFromTheRegisterAndCheckedNumberByNumber)
{
    fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(200);
    // As the cases show, the top byte is the major number, the next byte the minor, and the top
    // four bits of the low 16 bits the revision: 0x0206A000 gives 2, 6 and 0xA = 10.
    cameraSpec.firmwareRegister = GetParam().registerValue;
    const auto camera = open(cameraSpec);
    const pgGrabber::sFirmwareVersion& v = camera->getFirmwareVersion();
    EXPECT_EQ(GetParam().major, v.major);
    EXPECT_EQ(GetParam().minor, v.minor);
    EXPECT_EQ(GetParam().revision, v.revision);
    // 1.5.3 passes while 1.5.0 fails, so the revision takes part in the check; 2.0.0 also fails.
    EXPECT_EQ(GetParam().passes, camera->checkFirmwareVersion());
}

INSTANTIATE_TEST_SUITE_P(Versions, PgFirmware,
                         testing::Values(FirmwareCase{0x01043FFF, 1, 4, 3, true}, FirmwareCase{0x0206A000, 2, 6, 10, true},
                                         FirmwareCase{0x02000000, 2, 0, 0, false},
                                         FirmwareCase{0x01053000, 1, 5, 3, true}, FirmwareCase{0x01050000, 1, 5, 0, false},
                                         FirmwareCase{0x010A2000, 1, 10, 2, false}));

TEST_F(PgCamera, FrameRateByValueIsKeptInTheCameraRange)
{
    const auto camera = open(fc2sim::defaultCamera(300));
    // Both 1000 and 0.5 lie outside the camera's range and are sent as 60, while 30 is sent
    // unchanged; the string match pins the exact absolute value text.
    for (auto [fps, sent] : {std::pair{1000.0f, "60"}, {0.5f, "60"}, {30.0f, "30"}}) {
        fc2sim::clearCalls();
        camera->setFrameRate(fps);
        EXPECT_EQ(1, countCalls(300, std::string("SetProperty FRAME_RATE absControl=1 on=1 auto=0 abs=") + sent)) << fps;
    }
    fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(301);
    // With FRAME_RATE removed, setFrameRate throws before sending any SetProperty.
    cameraSpec.properties.erase(FRAME_RATE);
    const auto noRate = open(cameraSpec);
    fc2sim::clearCalls();
    EXPECT_EQ("PgGrabber, property FRAME_RATE unavailable", messageOf([&] { noRate->setFrameRate(30.0f); }));
    EXPECT_EQ(0, countCalls(301, "SetProperty"));
}

TEST_F(PgCamera, TriggerModeAndReadyWait)
{
    const auto camera = open(fc2sim::defaultCamera(400));
    fc2sim::clearCalls();
    // Turning off a hardware trigger that is already off sends nothing.
    camera->setUseHwInTrigger(false);
    EXPECT_TRUE(fc2sim::calls(400).empty());

    camera->setUseHwInTrigger(true);
    // Hardware triggering sets source 0, where the connect had set 7.
    EXPECT_EQ(0u, fc2sim::triggerMode(400).source);
    EXPECT_TRUE(camera->isUseHwInTrigger());

    // With the trigger register reported busy on every read, the ready wait gives up after 1001
    // reads of register 62c, and the throw leaves the object in hardware mode.
    fc2sim::setTriggerBusyReads(400, -1);
    fc2sim::clearCalls();
    EXPECT_EQ("Error at checkTriggerReady, timeout operation", messageOf([&] { camera->setUseHwInTrigger(false); }));
    EXPECT_EQ(1001, countCalls(400, "ReadRegister 62c"));
    EXPECT_TRUE(camera->isUseHwInTrigger());

    // With three busy reads the wait ends well before its limit and reports ready.
    fc2sim::setTriggerBusyReads(400, 3);
    EXPECT_TRUE(camera->checkTriggerReady());
    // triggerOnOff switches the camera's trigger off without changing the object's
    // hardware-trigger flag.
    camera->triggerOnOff(false);
    EXPECT_FALSE(fc2sim::triggerMode(400).onOff);
    EXPECT_TRUE(camera->isUseHwInTrigger());
}

TEST_F(PgCamera, PropertySettersCheckAvailabilityAndRange)
{
    fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(500);
    cameraSpec.properties.erase(GAIN);
    const auto camera = open(cameraSpec);
    fc2sim::clearCalls();
    EXPECT_EQ("Property 'Gain' is not available.", messageOf([&] { camera->setGain(1.0f); }));
    // 70 is above the maximum of 66; both refusals throw before any SetProperty, and the stored
    // shutter stays 10.
    EXPECT_EQ("Invalid property value 70, available diapason 0.01..66",
              messageOf([&] { camera->setShutterSpeed(70.0f); }));
    EXPECT_EQ(0, countCalls(500, "SetProperty"));
    EXPECT_FLOAT_EQ(10.0f, camera->getParameters().shutterSpeed);

    camera->setShutterSpeed(20.0f);
    EXPECT_FLOAT_EQ(20.0f, fc2sim::property(500, SHUTTER).absValue);
    camera->setTriggerDelay(80.0f);  // not range-guarded
    EXPECT_FLOAT_EQ(80.0f, camera->getTriggerDelay());
    EXPECT_FALSE(camera->isTriggerDelayOn());
    EXPECT_TRUE(fc2sim::property(500, TRIGGER_DELAY).onOff);

    // automatic shutter reads the camera's live value; manual shutter asks nothing
    fc2sim::setPropertyValue(500, SHUTTER, 33.0f);
    fc2sim::clearCalls();
    // In manual mode the getter returns the stored 20 even though the camera holds 33, and it asks
    // the camera nothing.
    EXPECT_FLOAT_EQ(20.0f, camera->getShutterSpeed());
    EXPECT_EQ(0, countCalls(500, "GetProperty"));
    // After the switch to automatic, the getter reads the camera's live 33.
    camera->setShutterSpeedAuto(true);
    fc2sim::setPropertyValue(500, SHUTTER, 33.0f);
    EXPECT_FLOAT_EQ(33.0f, camera->getShutterSpeed());

    // The failure is armed inside the lambda, just before setBrightness, so only that SetProperty
    // is refused.
    EXPECT_EQ("Capture module, SetProperty error. Description: busyError code: 1", messageOf([&] {
                  fc2sim::failNext(500, "SetProperty", PGRERROR_FAILED, 1, "busy");
                  camera->setBrightness(2.0f);
              }));
}

TEST_F(PgCamera, AnUnchangedParameterSetSendsOnlyTheExposure)
{
    const auto camera = open(fc2sim::defaultCamera(600));
    fc2sim::clearCalls();
    // A copy of the current parameters: every field is equal, yet the exposure is still sent, as
    // the only Set call.
    camera->setParameters(pgGrabber::pgParameters(camera->getParameters()));
    const auto sets = callsStartingWith(600, "Set");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(0u, sets[0].find("SetProperty AUTO_EXPOSURE"));

    fc2sim::clearCalls();
    // Each changed field produces its own call, and turning the hardware trigger on moves the
    // trigger source to 0.
    change(*camera, [](pgGrabber::pgParameters& p) {
        p.strobeEnable = true;
        p.gain = 5.0f;
        p.useHwTrigger = true;
    });
    EXPECT_EQ(1, countCalls(600, "SetStrobe 1 on=1"));
    EXPECT_EQ(1, countCalls(600, "SetProperty GAIN absControl=1 on=1 auto=0 abs=5"));
    EXPECT_EQ(0u, fc2sim::triggerMode(600).source);
}

TEST_F(PgCamera, StrobeMembersNeedAStrobe)
{
    fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(700);
    cameraSpec.strobe = false;
    const auto camera = open(cameraSpec);
    // Getters and setters alike throw the same availability message when the camera has no strobe.
    for (const auto& call : std::vector<std::function<void()>>{[&] { camera->getStrobeEnable(); },
                                                               [&] { camera->setStrobeDelay(1.0f); },
                                                               [&] { camera->getStrobeLength(); }})
        EXPECT_EQ("Property 'strobe' is not available.", messageOf(call));

    const auto strobed = open(fc2sim::defaultCamera(701));
    strobed->setStrobeEnable(true);
    strobed->setStrobeLength(2.5f);
    EXPECT_TRUE(strobed->getStrobeEnable());
    // The strobe is driven on source 1.
    EXPECT_TRUE(fc2sim::strobe(701, 1).onOff);
    EXPECT_FLOAT_EQ(2.5f, fc2sim::strobe(701, 1).duration);
}

// A strobe change the camera refuses is not kept: the object reports the strobe the camera has, and the next
// strobe call does not send the refused value again.
TEST_F(PgCamera, RefusedStrobeChangesLeaveTheStrobeAsItWas)
{
    // A known length and delay are set first, so each refused change can be compared against them.
    const auto camera = open(fc2sim::defaultCamera(702));
    camera->setStrobeLength(2.5f);
    camera->setStrobeDelay(1.0f);
    const struct {
        const char* name;
        std::function<void()> change;
    } refused[] = {
        {"enable", [&] { camera->setStrobeEnable(true); }},
        {"length", [&] { camera->setStrobeLength(9.0f); }},
        {"delay", [&] { camera->setStrobeDelay(4.0f); }},
        {"parameters", [&] {
             change(*camera, [](pgGrabber::pgParameters& p) {
                 p.strobeEnable = true;
                 p.strobeLength = 7.0f;
             });
         }},
    };
    // Each round arms one SetStrobe failure, so only the change under test is refused; afterwards
    // the object must still report strobe off, length 2.5 and delay 1.0.
    for (const auto& c : refused) {
        fc2sim::failNext(702, "SetStrobe", PGRERROR_FAILED, 1, "busy");
        EXPECT_EQ("Capture module, SetStrobe error. Description: busyError code: 1", messageOf(c.change)) << c.name;
        EXPECT_FALSE(camera->getStrobeEnable()) << c.name;
        EXPECT_FLOAT_EQ(2.5f, camera->getStrobeLength()) << c.name;
        EXPECT_FLOAT_EQ(1.0f, camera->getStrobeDelay()) << c.name;
    }
    // The next accepted call sends the stored length and delay, not the refused 9, 4 or 7.
    camera->setStrobeEnable(true);
    const StrobeControl sent = fc2sim::strobe(702, 1);
    EXPECT_TRUE(sent.onOff);
    EXPECT_FLOAT_EQ(2.5f, sent.duration);
    EXPECT_FLOAT_EQ(1.0f, sent.delay);

    const auto colour = open(fc2sim::defaultCamera(703, INTERFACE_USB2, true));
    const pgGrabber::ColorMethod method = colour->getColorMethod();
    // The colour-processing failure is armed under serial 0; the refused method leaves
    // getColorMethod unchanged.
    fc2sim::failNext(0, "SetDefaultColorProcessing", PGRERROR_FAILED, 1, "busy");
    EXPECT_NE("(no exception)", messageOf([&] { colour->setColorMethod(pgGrabber::CM_EDGE_SENSING); }));
    EXPECT_EQ(method, colour->getColorMethod());
}

TEST_F(PgCamera, UsbStartInAFixedVideoMode)
{
    fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(800);
    // absMax is 30, yet FR_60 is sent as abs=60, and maxShutterSpeed becomes 1000 / 60, about
    // 16.67 ms.
    cameraSpec.properties[FRAME_RATE].absMax = 30.0f;
    const auto camera = open(cameraSpec);
    change(*camera, [](pgGrabber::pgParameters& p) { p.frameRate = pgGrabber::FR_60; });
    fc2sim::clearCalls();
    camera->start();
    // The fixed mode and rate go out in one SetVideoModeAndFrameRate call, followed by the
    // absolute frame rate.
    EXPECT_EQ(1, countCalls(800, "SetVideoModeAndFrameRate 17 3"));
    EXPECT_EQ(1, countCalls(800, "SetProperty FRAME_RATE absControl=1 on=1 auto=0 abs=60"));
    EXPECT_TRUE(fc2sim::isCapturing(800));
    EXPECT_NEAR(1000.0f / 60.0f, camera->getParameters().maxShutterSpeed, 1e-4);
    EXPECT_EQ(pgGrabber::FR_60, camera->getFrameRate());
    // In a fixed video mode, fpsMax reads back as -1.
    EXPECT_FLOAT_EQ(-1.0f, camera->getParameters().fpsMax);
    EXPECT_EQ(pgGrabber::VM_1280x960Y8, camera->getVideoMode());

    fc2sim::clearCalls();
    // A second start while capturing sends nothing.
    camera->start();
    EXPECT_TRUE(fc2sim::calls(800).empty());

    std::vector<std::pair<pgGrabber::VideoMode, std::vector<pgGrabber::FrameRate>>> modes;
    // Two modes are listed, and 1280x960 offers 15 and 30 frames per second.
    camera->getAvailableVideoModes(modes);
    ASSERT_EQ(2u, modes.size());
    EXPECT_EQ(pgGrabber::VM_640x480Y8, modes[0].first);
    EXPECT_EQ(pgGrabber::VM_1280x960Y8, modes[1].first);
    EXPECT_EQ((std::vector<pgGrabber::FrameRate>{pgGrabber::FR_15, pgGrabber::FR_30}), modes[1].second);

    fc2sim::CameraSpec slow = fc2sim::defaultCamera(801);
    slow.properties[FRAME_RATE].absMin = 3.75f;
    const auto slowCamera = open(slow);
    // FR_1_875 lies below absMin, so it is raised to 3.75.
    change(*slowCamera, [](pgGrabber::pgParameters& p) { p.frameRate = pgGrabber::FR_1_875; });
    slowCamera->start();
    EXPECT_EQ(1, countCalls(801, "SetProperty FRAME_RATE absControl=1 on=1 auto=0 abs=3.75"));
    EXPECT_NEAR(66.0f, slowCamera->getParameters().maxShutterSpeed, 1e-4);  // 266.7 ms is above the range

    fc2sim::addCamera(fc2sim::defaultCamera(802));
    // One failed SetVideoModeAndFrameRate makes start throw without starting capture.
    fc2sim::failNext(802, "SetVideoModeAndFrameRate", PGRERROR_FAILED);
    pgGrabber failing("802");
    EXPECT_THROW(failing.start(), std::runtime_error);
    EXPECT_FALSE(fc2sim::isCapturing(802));
    failing.start();  // started stayed false: the next start tries again
    EXPECT_TRUE(fc2sim::isCapturing(802));
}

TEST_F(PgCamera, UsbStartInFormat7)
{
    struct Case {
        unsigned int width, height, factor;
        const char* error;  // null: starts
    };
    const Case cases[] = {{2000, 1000, 1, "Error in resolution settings."},
                          {640, 480, 3, "Invalid packet size factor"},
                          {640, 480, 2, nullptr}};
    unsigned int serial = 900;
    for (const Case& c : cases) {
        fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(++serial);
        // Packets are counted in 4-byte units up to 8 bytes: factor 2 gives packet=8 and starts,
        // and factor 3 gives 12 and is refused. 2000x1000 fails on resolution with factor 1, a
        // packet size that would fit.
        cameraSpec.packetUnitBytes = 4;
        cameraSpec.packetMaxBytes = 8;
        const auto camera = open(cameraSpec);
        change(*camera, [&](pgGrabber::pgParameters& p) {
            p.useFormat7 = true;
            p.packetSize = c.factor;
            p.resolution = Resolution(0, 0, c.width, c.height);
        });
        // The error text is framed as "Capture module, ... error" with the description "Ok." and
        // code 0, those of a success.
        if (c.error) {
            EXPECT_EQ(std::string("Capture module, ") + c.error + " error. Description: Ok.Error code: 0",
                      messageOf([&] { camera->start(); }));
            EXPECT_FALSE(fc2sim::isCapturing(serial));
        } else {
            camera->start();
            EXPECT_EQ(1, countCalls(serial, "SetFormat7Configuration 0 0 640 480 80000000 packet=8"));
            niTypes::niImage<unsigned char> frame;
            camera->captureFrame(frame);
            EXPECT_EQ(640, frame.width);
        }
    }
}

TEST_F(PgCamera, FramesBecomeImagesOfTheirPixelFormat)
{
    const auto camera = open(fc2sim::defaultCamera(1000));
    // The camera is switched to 640x480 one-byte grey before start.
    camera->setVideoMode(pgGrabber::VM_640x480Y8);
    camera->start();
    niTypes::niImage<unsigned char> frame;
    camera->captureFrame(frame);
    EXPECT_EQ(640, frame.width);
    EXPECT_EQ(480, frame.height);
    EXPECT_EQ(1, frame.channels);
    // For one-byte pixels the step equals the width.
    EXPECT_EQ(640, frame.step);
    EXPECT_EQ(1, frame.format);
    const unsigned char* buffer = frame.data;
    camera->getFrame(frame);
    EXPECT_EQ(buffer, frame.data);  // same size: buffer reused
    // The two grabs, captureFrame and getFrame, each fire one software trigger, so the count minus
    // one is 1.
    EXPECT_EQ(1, countCalls(1000, "FireSoftwareTrigger") - 1);
    // The monochrome camera has no Bayer tile, so a raw grab is refused.
    EXPECT_EQ("Unknown bayer tile format", messageOf([&] { camera->captureRawFrame(frame); }));

    const auto colour = open(fc2sim::defaultCamera(1001, INTERFACE_USB2, true));
    colour->start();
    colour->captureFrame(frame);
    EXPECT_EQ(3, frame.channels);
    // Worked: 3 channels x 1280 columns gives a step of 3840.
    EXPECT_EQ(3 * 1280, frame.step);
    EXPECT_EQ(2, frame.format);
    // A raw grab gives one channel with format 6.
    colour->captureRawFrame(frame);
    EXPECT_EQ(1, frame.channels);
    EXPECT_EQ(6, frame.format);

    niTypes::niImage<unsigned char> raw, rgb;
    // Judged by the fields checked below, this makes a 4x2 one-channel image with step 4 and
    // format 7.
    raw.create(4, 2, 1, 4, 7);
    colour->convertTextureRawToRgb(raw, rgb);
    EXPECT_EQ(4, rgb.width);
    EXPECT_EQ(2, rgb.height);
    EXPECT_EQ(3, rgb.channels);
    // Worked: 4 columns x 3 channels = 12.
    EXPECT_EQ(12, rgb.step);
    EXPECT_EQ(2, rgb.format);
    fc2sim::failNext(0, "Convert", PGRERROR_FAILED);  // a failed conversion leaves the images as they were
    const niTypes::niImage<unsigned char> rgbBefore = rgb;
    EXPECT_EQ("Failed convert row data to RGB", messageOf([&] { colour->convertTextureRawToRgb(raw, rgb); }));
    ASSERT_EQ(4, rgb.width);
    // Worked: 24 = 4 x 2 x 3, the bytes of the earlier RGB image.
    EXPECT_EQ(0, std::memcmp(rgbBefore.data, rgb.data, 24));
    fc2sim::failNext(0, "Convert", PGRERROR_FAILED);
    // Converting an image into itself and failing leaves it raw, with one channel and format 7.
    EXPECT_EQ("Failed convert row data to RGB", messageOf([&] { colour->convertTextureRawToRgb(raw, raw); }));
    EXPECT_EQ(1, raw.channels);
    EXPECT_EQ(7, raw.format);
    // With format 1 the conversion refuses the image.
    raw.format = 1;
    EXPECT_EQ("Unknown bayer tile format", messageOf([&] { colour->convertTextureRawToRgb(raw, rgb); }));

    // rows laid out with their own step are read as they lie; a step beyond the buffer is refused
    niTypes::niImage<unsigned char> aligned;
    // A step of -4 is accepted; the RGB result has step 9, from 3 columns x 3 channels.
    aligned.create(3, 2, 1, -4, 7);
    colour->convertTextureRawToRgb(aligned, rgb);
    EXPECT_EQ(3, rgb.width);
    EXPECT_EQ(9, rgb.step);
    raw.format = 7;
    // Worked: a step of 8 over 2 rows needs 16 bytes, but the buffer holds 8, so invalid_argument
    // is thrown.
    raw.step = 8;
    EXPECT_THROW(colour->convertTextureRawToRgb(raw, rgb), std::invalid_argument);
}

TEST_F(PgCamera, ColourFramesKeepTheirChannelOrderAndOtherFormatsAreRefused)
{
    const struct {
        PixelFormat pixelFormat;
        int format;
    } cases[] = {{PIXEL_FORMAT_RGB8, 4}, {PIXEL_FORMAT_BGR, 2}};
    unsigned int serial = 1050;
    for (const auto& c : cases) {
        fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(++serial, INTERFACE_USB2, true);
        cameraSpec.pixelFormat = c.pixelFormat;
        const auto camera = open(cameraSpec);
        camera->setVideoMode(pgGrabber::VM_640x480Y8);
        camera->start();
        std::vector<unsigned char> pixels(size_t(480) * 640 * 3);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i % 253);
        fc2sim::queueFrame(serial, pixels);
        niTypes::niImage<unsigned char> frame;
        camera->captureFrame(frame);
        EXPECT_EQ(640, frame.width);
        EXPECT_EQ(480, frame.height);
        EXPECT_EQ(3, frame.channels);
        EXPECT_EQ(3 * 640, frame.step);
        EXPECT_EQ(c.format, frame.format);
        ASSERT_EQ(static_cast<int32_t>(pixels.size()), frame.dataSize);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), frame.data)) << c.format;
    }

    fc2sim::CameraSpec wide = fc2sim::defaultCamera(1059);
    // The grabber does not turn this pixel format into an image, so captureFrame throws.
    wide.pixelFormat = static_cast<PixelFormat>(0x40000000u);  // sixteen-bit grey
    const auto camera = open(wide);
    camera->start();
    niTypes::niImage<unsigned char> frame;
    EXPECT_EQ("Failed save image", messageOf([&] { camera->captureFrame(frame); }));
}

TEST_F(PgCamera, RetrieveFailures)
{
    const auto camera = open(fc2sim::defaultCamera(1100));
    camera->start();
    niTypes::niImage<unsigned char> frame;
    // One corrupted frame surfaces as capture::FrameCorrupted with the SDK wording.
    fc2sim::corruptFrames(1100, 1);
    try {
        camera->captureFrame(frame);
        ADD_FAILURE() << "no exception";
    } catch (const capture::FrameCorrupted& e) {
        EXPECT_STREQ("Corrupted frame detected (SDK detection)", e.what());
    }
    // On USB a single dropped frame is a timeout; GigeCaptureRetriesDroppedFrames shows GigE
    // retrying instead.
    fc2sim::dropFrames(1100, 1);
    EXPECT_EQ("Capture timeout", messageOf([&] { camera->captureFrame(frame); }));
    fc2sim::failNext(1100, "FireSoftwareTrigger", PGRERROR_FAILED);
    EXPECT_EQ("FireSoftwareTrigger failed", messageOf([&] { camera->captureFrame(frame); }));
    // After each failure the next grab succeeds again.
    camera->captureFrame(frame);
    EXPECT_EQ(1280, frame.width);
}

TEST_F(PgCamera, RepeatedLastRowsAreRefused)
{
    const auto camera = open(fc2sim::defaultCamera(1200));
    camera->start();
    niTypes::niImage<unsigned char> frame;
    const unsigned int rows = 960, cols = 1280;
    const auto grab = [&] { camera->captureFrame(frame); };
    const auto manual = "Corrupted frame detected (manual detection)";

    // A flat frame makes the whole last row equal to 7 in both copies.
    const auto same = pgtest::flatFrame(rows, cols, 7);
    fc2sim::queueFrame(1200, same);
    fc2sim::queueFrame(1200, same);
    // The first of the two identical frames is accepted; the second has the same last row and is
    // refused.
    grab();
    EXPECT_EQ(manual, messageOf(grab));
    grab();  // a different row passes

    // equal to the frame 19 grabs earlier: refused; 20 grabs earlier: passes
    for (int gap : {19, 20}) {
        const auto marked = pgtest::flatFrame(rows, cols, static_cast<unsigned char>(gap));
        fc2sim::queueFrame(1200, marked);
        grab();
        // The inner loop runs gap - 1 grabs between the two marked frames, so the second marked
        // frame comes gap grabs after the first.
        for (int i = 1; i < gap; ++i)
            grab();
        fc2sim::queueFrame(1200, marked);
        EXPECT_EQ(gap == 19 ? manual : "(no exception)", messageOf(grab)) << gap;
    }

    // a mostly white row (more than 95 of 100 bytes 0xFF) is never stored or compared
    for (int white : {96, 95}) {
        auto pixels = pgtest::flatFrame(rows, cols, 0);
        // Worked: (rows - 1) x cols is where the last row starts, and the first white bytes of it
        // are set to 0xFF.
        std::fill_n(pixels.begin() + (rows - 1) * cols, white, 0xFF);
        fc2sim::queueFrame(1200, pixels);
        fc2sim::queueFrame(1200, pixels);
        grab();
        EXPECT_EQ(white == 96 ? "(no exception)" : manual, messageOf(grab)) << white;
    }
}

TEST_F(PgCamera, PacingKeepsGrabsApart)
{
    const auto camera = open(fc2sim::defaultCamera(1300));
    camera->start();
    // Worked: fpsMax 10 paces grabs 1000 / 10 = 100 ms apart, so three grabs wait twice and take
    // at least 200 ms.
    change(*camera, [](pgGrabber::pgParameters& p) { p.fpsMax = 10.0f; });
    niTypes::niImage<unsigned char> frame;
    // the first paced grab does not wait; each later one waits until 100 ms have passed since the previous
    const auto first = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        camera->captureFrame(frame);
    EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(200));
}

TEST_F(PgCamera, HardwareTriggerWaitsForThePulse)
{
    const auto camera = open(fc2sim::defaultCamera(1400));
    camera->setUseHwInTrigger(true);
    camera->start();
    // The pulse comes 50 ms later from another thread, while captureFrame is waiting.
    std::thread pulse([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fc2sim::pulseHardwareTrigger(1400);
    });
    niTypes::niImage<unsigned char> frame;
    camera->captureFrame(frame);
    pulse.join();
    EXPECT_EQ(1280, frame.width);
    // In hardware mode no software trigger is fired.
    EXPECT_EQ(0, countCalls(1400, "FireSoftwareTrigger"));
}

TEST_F(PgCamera, CallbackModeQueuesFiveFramesFromTheSdkThread)
{
    const auto camera = open(fc2sim::defaultCamera(1500));
    change(*camera, [](pgGrabber::pgParameters& p) {
        // Callback mode with a hardware trigger: frames come through the SDK callback rather than
        // a direct retrieve.
        p.callbackMode = true;
        p.useHwTrigger = true;
    });
    camera->start();
    for (unsigned char i = 1; i <= 7; ++i)
        fc2sim::queueFrame(1500, pgtest::flatFrame(960, 1280, i));
    // Seven pulses deliver frames 1 to 7; the queue keeps the newest five, so the reads get 3
    // through 7 in order.
    fc2sim::pulseHardwareTrigger(1500, 7);
    ASSERT_TRUE(fc2sim::waitCallbackFrames(1500, 7, std::chrono::seconds(10)));
    niTypes::niImage<unsigned char> frame;
    for (unsigned char expected = 3; expected <= 7; ++expected) {
        camera->captureFrame(frame);
        EXPECT_EQ(expected, frame.data[0]);
    }

    // With the queue empty, captureFrame waits about one second, with a 990 ms lower bound for
    // clock slack, and throws FrameCaptureTimeout.
    const auto start = std::chrono::steady_clock::now();
    try {
        camera->captureFrame(frame);
        ADD_FAILURE() << "no exception";
    } catch (const capture::FrameCaptureTimeout& e) {
        EXPECT_STREQ("Capture timeout (callback mode)", e.what());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));

    // a frame that arrives during the wait ends it
    std::thread pulse([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fc2sim::queueFrame(1500, pgtest::flatFrame(960, 1280, 42));
        fc2sim::pulseHardwareTrigger(1500);
    });
    camera->captureFrame(frame);
    pulse.join();
    EXPECT_EQ(42, frame.data[0]);
}

TEST_F(PgCamera, GigeConnectSetsPacketsAreaAndTimeout)
{
    fc2sim::CameraSpec cameraSpec = fc2sim::defaultCamera(1600, INTERFACE_GIGE);
    // With powerUpReads at 2, the connect reads register 610 three times before going on.
    cameraSpec.powerUpReads = 2;
    cameraSpec.firmwareRegister = 0x02000000;
    const auto camera = open(cameraSpec);
    EXPECT_EQ(3, countCalls(1600, "ReadRegister 610"));
    const TriggerMode trigger = fc2sim::triggerMode(1600);
    EXPECT_TRUE(trigger.onOff);
    EXPECT_EQ(0u, trigger.polarity);
    EXPECT_EQ(7u, trigger.source);
    EXPECT_EQ(1, countCalls(1600, "WriteGVCPRegister 954 1"));
    // The discovered packet size of 9000 is sent; without discovery, 1400 is sent, as camera 1601
    // shows below.
    EXPECT_EQ(1, countCalls(1600, "SetGigEProperty 2 9000"));
    EXPECT_EQ(1, countCalls(1600, "SetGigEProperty 3 400"));
    EXPECT_EQ(1, countCalls(1600, "SetGigEImagingMode 0"));
    EXPECT_EQ(1, countCalls(1600, "SetGigEImageSettings 4 2 1280 960 80000000"));
    // The GigE grab timeout is 1000 ms, where USB gets 3000.
    EXPECT_EQ(1000, fc2sim::configuration(1600).grabTimeout);
    // the register says 2.0.0; the GigE connect does not read it and keeps 1.4.3
    EXPECT_EQ(1u, camera->getFirmwareVersion().major);
    EXPECT_EQ(3u, camera->getFirmwareVersion().revision);
    // A GigE camera has no fixed video mode: the mode reads -1, checkVideoMode is false and the
    // mode list is empty.
    EXPECT_EQ(-1, static_cast<int>(camera->getVideoMode()));
    EXPECT_FALSE(camera->checkVideoMode(pgGrabber::VM_1280x960Y8, pgGrabber::FR_15));
    std::vector<std::pair<pgGrabber::VideoMode, std::vector<pgGrabber::FrameRate>>> modes;
    camera->getAvailableVideoModes(modes);
    EXPECT_TRUE(modes.empty());

    fc2sim::clearCalls();
    change(*camera, [](pgGrabber::pgParameters& p) {
        // Changing mode alone sends only the imaging mode.
        p.mode = 1;
        p.resolution = Resolution(0, 0, 0, 600);  // no area: the default one, as the camera has it
    });
    EXPECT_EQ(1, countCalls(1600, "SetGigEImagingMode 1"));
    EXPECT_EQ(0, countCalls(1600, "SetGigEImageSettings"));
    change(*camera, [](pgGrabber::pgParameters& p) { p.resolution = Resolution(0, 0, 640, 480); });
    EXPECT_EQ(1, countCalls(1600, "SetGigEImageSettings 0 0 640 480 80000000"));

    fc2sim::CameraSpec noDiscovery = fc2sim::defaultCamera(1601, INTERFACE_GIGE);
    noDiscovery.discoveredPacketSize = 0;
    const auto second = open(noDiscovery);
    EXPECT_EQ(1, countCalls(1601, "SetGigEProperty 2 1400"));
}

TEST_F(PgCamera, GigeConnectFailuresReleaseTheCamera)
{
    const struct {
        const char* call;
        std::string message;
    } cases[] = {
        {"ReadRegister", "runtime_error: Camera power error."},
        {"GetTriggerMode", "runtime_error: Error read camera trigger register."},
        {"SetTriggerMode", "Refused by the camera."},
        {"WriteGVCPRegister", "Refused by the camera."},
        {"SetGigEProperty", "Refused by the camera."},
        {"SetGigEImagingMode", "Refused by the camera."},
        {"GetGigEImageSettings", "Refused by the camera."},
        {"SetConfiguration", "Refused by the camera."},
    };
    fc2sim::addCamera(fc2sim::defaultCamera(1650, INTERFACE_GIGE));
    pgGrabber::CamInfo info;  // as the bus describes it, so that only the camera's own connect runs
    info.serialNumber = "1650";
    info.interfaceType = 3;
    for (const auto& c : cases) {
        // Each round fails a different connect step. The expected message shows which steps raise
        // their own runtime_error text and which pass the SDK description on as a plain exception.
        // Every failure must leave the camera disconnected.
        fc2sim::failNext(1650, c.call, PGRERROR_FAILED, 1, "Refused by the camera.");
        EXPECT_EQ(c.message, plainMessageOf([&] { pgGrabber camera(info); })) << c.call;
        EXPECT_FALSE(fc2sim::isConnected(1650)) << c.call;
    }

    // a camera whose power never comes up is given up after a bounded wait
    fc2sim::CameraSpec dead = fc2sim::defaultCamera(1651, INTERFACE_GIGE);
    // The power register never reports power within any reasonable number of reads.
    dead.powerUpReads = 1000000;
    fc2sim::addCamera(dead);
    info.serialNumber = "1651";
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ("runtime_error: Camera power error.", plainMessageOf([&] { pgGrabber camera(info); }));
    // The connect waits at least five seconds before it gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_FALSE(fc2sim::isConnected(1651));
}

TEST_F(PgCamera, GigeCaptureRetriesDroppedFrames)
{
    const auto camera = open(fc2sim::defaultCamera(1700, INTERFACE_GIGE));
    camera->start();
    // A GigE start sends no frame rate.
    EXPECT_EQ(0, countCalls(1700, "SetProperty FRAME_RATE"));
    niTypes::niImage<unsigned char> frame;

    // Three dropped frames each print one line while the grab retries, and the fourth attempt
    // succeeds.
    fc2sim::dropFrames(1700, 3);
    testing::internal::CaptureStdout();
    camera->captureFrame(frame);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1280, frame.width);
    EXPECT_EQ("Error detected: Timeout error.\nError detected: Timeout error.\nError detected: Timeout error.\n", out);

    // 31 corrupted frames go past the drop limit: 31 lines are printed, then an exception that is
    // not a runtime_error is thrown.
    fc2sim::corruptFrames(1700, 31);
    testing::internal::CaptureStdout();
    try {
        camera->captureFrame(frame);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error&) {
        ADD_FAILURE() << "a runtime_error";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Drop limit for RetrieveBuffer exceeded", e.what());
    }
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(31, std::count(out.begin(), out.end(), '\n'));

    // Any other retrieve error is not retried; it is thrown with the SDK description, and nothing
    // is printed.
    fc2sim::failNext(1700, "RetrieveBuffer", PGRERROR_FAILED, 1, "Cable pulled.");
    testing::internal::CaptureStdout();
    EXPECT_EQ("Cable pulled.", messageOf([&] { camera->captureFrame(frame); }));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(PgCamera, SimulationFileDescribesCameras)
{
    const std::string path = testing::TempDir() + "pggrabber-cameras.json";
    {
        std::ofstream file(path);
        file << R"({"cameras": [{"serial": 4242, "interface": "gige", "color": true, "model": "Texture",
                    "firmware": "2.6.10", "strobe": false,
                    "properties": {"gain": {"min": 0, "max": 12, "value": 4}, "hue": "absent"}}]})";
    }
    // The cameras described in the file are put on the simulated bus.
    fc2sim::loadCameras(path);
    std::vector<pgGrabber::CamInfo> cameras;
    ASSERT_EQ(1u, pgGrabber::enumerateCameras(cameras));
    EXPECT_EQ("Texture", cameras[0].model);
    EXPECT_EQ(3, cameras[0].interfaceType);
    EXPECT_EQ(1, cameras[0].isColor);
    EXPECT_EQ(10u, cameras[0].firmware.revision);
    pgGrabber::CamInfo info = cameras[0];
    info.interfaceType = 3;
    const auto camera = std::make_unique<pgGrabber>(info);
    EXPECT_FALSE(camera->isStrobeAvailable());
    EXPECT_FALSE(camera->getParameters().hueAvailable);
    // The gain maximum comes from the file's max of 12.
    EXPECT_FLOAT_EQ(12.0f, camera->getParameters().maxGain);

    // An interface name the loader does not know makes loadCameras throw.
    std::ofstream(path) << R"({"cameras": [{"serial": 1, "interface": "serial port"}]})";
    EXPECT_THROW(fc2sim::loadCameras(path), std::runtime_error);
}

TEST_F(PgCamera, ReleaseDisconnectsAndSwitchesTheStrobeOff)
{
    auto camera = open(fc2sim::defaultCamera(1800));
    camera->start();
    camera->setStrobeEnable(true);
    // Destroying the grabber stops capture, switches the strobe off and disconnects the camera.
    camera.reset();
    EXPECT_FALSE(fc2sim::isConnected(1800));
    EXPECT_FALSE(fc2sim::isCapturing(1800));
    EXPECT_FALSE(fc2sim::strobe(1800, 1).onOff);
}

}  // namespace

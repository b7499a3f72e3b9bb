/*
 * Drives a FlyCapture2 camera through SDK calls and raw register reads and writes. Derived classes
 * only supply the camera through getCamera. connect2Camera must run first: it finds the camera by
 * serial under the bus mutex, powers it, and puts the trigger, strobes, properties and white
 * balance into a known state. It also fills the shared parameters record with availability flags
 * and ranges. The setters then check those flags, update parameters and send one property each,
 * while setParameters sends only what differs. Frames come from a triggered RetrieveBuffer or from
 * a small buffer filled by the SDK callback, and are checked for corruption before being copied or
 * Bayer-converted into an niImage.
 */
#include "capture/pggrabber/niPgGrabberBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "capture/CaptureErrors.h"
#include "capture/pggrabber/pgConversions.h"

using namespace FlyCapture2;

namespace {

// Register addresses used with ReadRegister and WriteRegister. bit31 is the top bit, the only bit
// these registers are written with or tested for here, except the trigger inquiry register, which
// is tested at bit 16.
const unsigned int cameraPowerRegister = 0x610;
const unsigned int triggerInquiryRegister = 0x530;
const unsigned int softwareTriggerRegister = 0x62C;
const unsigned int pinStateRegister = 0x11F4;
const unsigned int bit31 = 0x80000000u;

// Throws std::runtime_error naming the property. The setters reach it through requireAvailable
// before touching parameters, so a refused call changes nothing.
[[noreturn]] void notAvailable(const char* name)
{
    throw std::runtime_error(std::string("Property '") + name + "' is not available.");
}

void requireAvailable(bool available, const char* name)
{
    if (!available)
        notAvailable(name);
}

// Message shared by captureFrame and captureRawFrame when getCamera returns null. unknownBayerText
// is shared by every Bayer range check below.
const char* const noCameraText = "cwGetFrame: camera hasn't been initialized!";
const char* const unknownBayerText = "Unknown bayer tile format";

}  // namespace

// Starts from the default parameter set. Strobe source 1 is the one addressed by the strobe
// setters through strobeControl, by readStrobeOn and by isStrobeAvailable.
niPgGrabberBase::niPgGrabberBase() : parameters(pgGrabber::pgParameters::defaults())
{
    strobeControl.source = 1;
}

// Deletes only the bus manager and mutex that lookUpAndConnect created. Ones passed in through
// setBusManager or setBusMutex stay the caller's.
niPgGrabberBase::~niPgGrabberBase()
{
    if (ownsBusManager)
        delete busManager;
    if (ownsBusMutex)
        delete busMutex;
}

// Properties

void niPgGrabberBase::setPropertyAbs(PropertyType type, bool on, float value, bool autoMode)
{
    // absControl makes the camera take absValue rather than the raw valueA. check turns any SDK
    // error into an exception, so callers continue only after the camera accepted the value.
    Property property(type);
    property.absControl = true;
    property.onOff = on;
    property.autoManualMode = autoMode;
    property.absValue = value;
    check(getCamera()->SetProperty(&property, false), "SetProperty");
}

void niPgGrabberBase::setPropertyValueA(PropertyType type, unsigned int valueA)
{
    // Writes the raw integer valueA with absControl left at its default. It is used only for the
    // PAN and TILT values set during connect.
    Property property(type);
    property.valueA = valueA;
    check(getCamera()->SetProperty(&property, false), "SetProperty");
}

// Discards the on and auto flags that the full overload reports.
float niPgGrabberBase::readPropertyAbs(PropertyType type)
{
    bool on = false, autoMode = false;
    return readPropertyAbs(type, on, autoMode);
}

float niPgGrabberBase::readPropertyAbs(PropertyType type, bool& on, bool& autoMode)
{
    // Reads in absolute units. on and autoMode are written only after GetProperty succeeded, so on
    // an exception they keep the caller's values.
    Property property(type);
    property.absControl = true;
    check(getCamera()->GetProperty(&property), "GetProperty");
    on = property.onOff;
    autoMode = property.autoManualMode;
    return property.absValue;
}

// Returns false without throwing when the SDK reports the property as failed or not present,
// leaving min and max untouched; any other error throws. On success the absolute limits are stored
// even if the property is then reported absent, and present decides the result.
bool niPgGrabberBase::getPropertyRange(PropertyType type, float& min, float& max)
{
    PropertyInfo info(type);
    const Error error = getCamera()->GetPropertyInfo(&info);
    if (error.GetType() == PGRERROR_PROPERTY_FAILED || error.GetType() == PGRERROR_PROPERTY_NOT_PRESENT)
        return false;
    check(error, "GetPropertyInfo");
    min = info.absMin;
    max = info.absMax;
    return info.present;
}

// Like the other setters, this checks availability first, so an unavailable property leaves
// parameters as they were. Once past that check, parameters holds the new value even when
// SetProperty then throws. The value sent is the one parameters.setBrightness stored, not v
// itself.
void niPgGrabberBase::setBrightness(float v)
{
    requireAvailable(parameters.brightnessAvailable, "Brightness");
    parameters.setBrightness(v);
    setPropertyAbs(BRIGHTNESS, true, parameters.brightness, false);
}

void niPgGrabberBase::setGamma(float v)
{
    requireAvailable(parameters.gammaAvailable, "Gamma");
    parameters.setGamma(v);
    setPropertyAbs(GAMMA, parameters.gammaOn, parameters.gamma, false);
}

void niPgGrabberBase::setGammaOn(bool on)
{
    requireAvailable(parameters.gammaAvailable, "Gamma");
    parameters.gammaOn = on;
    setPropertyAbs(GAMMA, on, parameters.gamma, false);
}

void niPgGrabberBase::setSharpness(float v)
{
    requireAvailable(parameters.sharpnessAvailable, "Sharpness");
    parameters.setSharpness(v);
    setPropertyAbs(SHARPNESS, true, parameters.sharpness, false);
}

void niPgGrabberBase::setShutterSpeed(float ms)
{
    requireAvailable(parameters.shutterSpeedAvailable, "ShutterSpeed");
    parameters.setShutterSpeed(ms);
    // Shutter carries its on and auto flags from parameters, so a value change does not switch
    // auto mode off.
    setPropertyAbs(SHUTTER, parameters.shutterSpeedOn, parameters.shutterSpeed, parameters.shutterSpeedAuto);
}

void niPgGrabberBase::setShutterSpeedAuto(bool on)
{
    parameters.shutterSpeedAuto = on;
    setPropertyAbs(SHUTTER, parameters.shutterSpeedOn, parameters.shutterSpeed, on);
}

void niPgGrabberBase::setTriggerDelay(float v)
{
    parameters.triggerDelay = v;
    setPropertyAbs(TRIGGER_DELAY, true, parameters.triggerDelay, false);
}

void niPgGrabberBase::setExposure(float v)
{
    requireAvailable(parameters.exposureAvailable, "Exposure");
    parameters.setExposure(v);
    setPropertyAbs(AUTO_EXPOSURE, parameters.exposureOn, parameters.exposure, parameters.exposureAuto);
}

void niPgGrabberBase::setExposureOn(bool on)
{
    parameters.exposureOn = on;
    setPropertyAbs(AUTO_EXPOSURE, on, parameters.exposure, parameters.exposureAuto);
}

void niPgGrabberBase::setExposureAuto(bool on)
{
    parameters.exposureAuto = on;
    setPropertyAbs(AUTO_EXPOSURE, parameters.exposureOn, parameters.exposure, on);
}

void niPgGrabberBase::setGain(float v)
{
    requireAvailable(parameters.gainAvailable, "Gain");
    parameters.setGain(v);
    setPropertyAbs(GAIN, parameters.gainOn, parameters.gain, parameters.gainAuto);
}

void niPgGrabberBase::setGainAuto(bool on)
{
    requireAvailable(parameters.gainAvailable, "Gain");
    parameters.gainAuto = on;
    setPropertyAbs(GAIN, parameters.gainOn, parameters.gain, on);
}

void niPgGrabberBase::setHue(float v)
{
    requireAvailable(parameters.hueAvailable, "Hue");
    parameters.setHue(v);
    setPropertyAbs(HUE, parameters.hueOn, parameters.hue, parameters.hueAuto);
}

void niPgGrabberBase::setHueOn(bool on)
{
    requireAvailable(parameters.hueAvailable, "Hue");
    parameters.hueOn = on;
    setPropertyAbs(HUE, on, parameters.hue, parameters.hueAuto);
}

void niPgGrabberBase::setSaturation(float v)
{
    requireAvailable(parameters.saturationAvailable, "Saturation");
    parameters.setSaturation(v);
    setPropertyAbs(SATURATION, parameters.saturationOn, parameters.saturation, parameters.saturationAuto);
}

void niPgGrabberBase::setSaturationOn(bool on)
{
    requireAvailable(parameters.saturationAvailable, "Saturation");
    parameters.saturationOn = on;
    setPropertyAbs(SATURATION, on, parameters.saturation, parameters.saturationAuto);
}

float niPgGrabberBase::readShutterSpeed()
{
    requireAvailable(parameters.shutterSpeedAvailable, "ShutterSpeed");
    parameters.setShutterSpeed(readPropertyAbs(SHUTTER));
    return parameters.shutterSpeed;
}

float niPgGrabberBase::readExposure()
{
    requireAvailable(parameters.exposureAvailable, "Exposure");
    parameters.setExposure(readPropertyAbs(AUTO_EXPOSURE));
    return parameters.exposure;
}

float niPgGrabberBase::readGain()
{
    requireAvailable(parameters.gainAvailable, "Gain");
    parameters.setGain(readPropertyAbs(GAIN));
    return parameters.gain;
}

// Example: a valueA of 3012 is cut to 301 kelvins by the integer division and returned as 27.85.
float niPgGrabberBase::getTemperature()
{
    requireAvailable(parameters.temperatureAvailable, "Temperature");
    Property property(TEMPERATURE);
    property.absControl = true;
    check(getCamera()->GetProperty(&property), "GetProperty");
    // whole kelvins of the camera's tenths, as degrees Celsius
    return static_cast<float>(property.valueA / 10) - 273.15f;
}

// White balance

void niPgGrabberBase::sendWhiteBalance()
{
    // Sends all three white balance fields at once, so each setter below resends the other two
    // from parameters. wbR goes into valueA and wbB into valueB.
    Property property(WHITE_BALANCE);
    property.onOff = parameters.wbOn;
    property.valueA = static_cast<unsigned int>(parameters.wbR);
    property.valueB = static_cast<unsigned int>(parameters.wbB);
    check(getCamera()->SetProperty(&property, false), "SetProperty, PGGRABBER_WHITE_BALANCE");
}

void niPgGrabberBase::setWbR(int v)
{
    requireAvailable(parameters.wbAvailable, "white balance r");
    parameters.setWbR(v);
    sendWhiteBalance();
}

void niPgGrabberBase::setWbB(int v)
{
    requireAvailable(parameters.wbAvailable, "white balance b");
    parameters.setWbB(v);
    sendWhiteBalance();
}

void niPgGrabberBase::setWbOn(bool on)
{
    requireAvailable(parameters.wbAvailable, "white balance on");
    parameters.wbOn = on;
    sendWhiteBalance();
}

// Strobe

// The strobe as the camera took it; a refused change is neither kept nor sent again with the next one.
void niPgGrabberBase::sendStrobe(const StrobeControl& strobe)
{
    // SetStrobe takes a non-const pointer, so a copy is sent, and strobeControl is taken from the
    // caller's unchanged strobe.
    StrobeControl sent = strobe;
    check(getCamera()->SetStrobe(&sent, false), "SetStrobe");
    strobeControl = strobe;
}

void niPgGrabberBase::setStrobeEnable(bool on)
{
    // Starts from the last accepted strobe so that delay and duration stay as they were.
    // parameters is updated only after sendStrobe has returned.
    StrobeControl strobe = strobeControl;
    strobe.onOff = on;
    sendStrobe(strobe);
    parameters.strobeEnable = on;
}

void niPgGrabberBase::setStrobeLength(float ms)
{
    StrobeControl strobe = strobeControl;
    strobe.duration = ms;
    sendStrobe(strobe);
    parameters.strobeLength = ms;
}

float niPgGrabberBase::getStrobeLength()
{
    return parameters.strobeLength;
}

void niPgGrabberBase::setStrobeDelay(float ms)
{
    StrobeControl strobe = strobeControl;
    strobe.delay = ms;
    sendStrobe(strobe);
    parameters.strobeDelay = ms;
}

float niPgGrabberBase::getStrobeDelay()
{
    return parameters.strobeDelay;
}

bool niPgGrabberBase::readStrobeOn()
{
    StrobeControl strobe = strobeControl;
    check(getCamera()->GetStrobe(&strobe), "GetStrobe");
    return strobe.onOff;
}

// Asks about strobe source 1 only, the same source strobeControl uses.
bool niPgGrabberBase::isStrobeAvailable()
{
    StrobeInfo info;
    info.source = 1;
    check(getCamera()->GetStrobeInfo(&info), "GetStrobeInfo");
    return info.present;
}

// Frame rate

void niPgGrabberBase::setFrameRate(pgGrabber::FrameRate rate)
{
    // Only stores the SDK enum; nothing is sent to the camera here, and getFrameRate converts it
    // back.
    sdkFrameRate = toSdkFrameRate(rate);
}

pgGrabber::FrameRate niPgGrabberBase::getFrameRate()
{
    return fromSdkFrameRate(sdkFrameRate);
}

// An out-of-range or NaN rate is replaced by the maximum rather than the nearest limit. Example:
// with a range of 1 to 60, a request of 120 or of 0.5 sends 60.
void niPgGrabberBase::setFrameRate(float fps)
{
    float min = 0, max = 0;
    if (!getPropertyRange(FRAME_RATE, min, max))
        throw std::runtime_error("PgGrabber, property FRAME_RATE unavailable");
    // a NaN lies in no range either
    if (!(fps <= max && fps >= min))
        fps = max;
    setPropertyAbs(FRAME_RATE, true, fps, false);
}

// Trigger

void niPgGrabberBase::setUseHwInTrigger(bool hw)
{
    // Returns early when nothing changes. connect2Camera sets useHwTrigger to true first so that
    // its call with false always reaches the camera.
    if (hw == parameters.useHwTrigger)
        return;
    TriggerMode mode;
    // The current mode is read first, so fields not set below keep the camera's values.
    check(getCamera()->GetTriggerMode(&mode), "GetTriggerMode");
    mode.onOff = true;
    mode.polarity = 1;
    mode.source = hw ? hardwareTriggerSource : 7;
    mode.mode = 0;
    mode.parameter = 0;
    check(getCamera()->SetTriggerMode(&mode, false), "SetTriggerMode");
    // The new mode is recorded in parameters only after the camera reports ready, so a timeout
    // leaves useHwTrigger unchanged.
    checkTriggerReady();
    parameters.useHwTrigger = hw;
}

void niPgGrabberBase::triggerOnOff(bool on)
{
    // Reads the current mode so that only onOff changes.
    TriggerMode mode;
    check(getCamera()->GetTriggerMode(&mode), "GetTriggerMode");
    mode.onOff = on;
    check(getCamera()->SetTriggerMode(&mode, false), "SetTriggerMode");
}

void niPgGrabberBase::checkTriggerReady()
{
    // Polls without delay until the top bit of the software trigger register clears. Reads 1 to
    // 1000 can return; the 1001st read throws even if it shows ready.
    for (int reads = 1;; ++reads) {
        unsigned int value = 0;
        check(getCamera()->ReadRegister(softwareTriggerRegister, &value), "checkTriggerReady, ReadRegister");
        if (reads > 1000)
            throw std::runtime_error("Error at checkTriggerReady, timeout operation");
        if (!(value & bit31))
            return;
    }
}

// Other operations

void niPgGrabberBase::setCameraPower(bool on)
{
    check(getCamera()->WriteRegister(cameraPowerRegister, on ? bit31 : 0u, false), "WriteRegister, SetCameraPower");
}

const pgGrabber::sFirmwareVersion& niPgGrabberBase::getFirmwareVersion()
{
    return firmwareVersion;
}

void niPgGrabberBase::updateFirmwareVersion()
{
    // Throws logic_error when getCamera is null; otherwise replaces the cached version that
    // getFirmwareVersion returns.
    CameraBase* camera = getCamera();
    if (!camera)
        throw std::logic_error("Error at detectFirmwareVersion - camera pointer id NULL.");
    firmwareVersion = readFirmwareVersion(*camera);
}

bool niPgGrabberBase::checkSoftwareTriggerPresence()
{
    // Tests bit 16 of the trigger inquiry register; connect2Camera refuses cameras without it.
    unsigned int value = 0;
    check(getCamera()->ReadRegister(triggerInquiryRegister, &value), "checkSoftwareTriggerPresence, ReadRegister");
    return (value & (1u << 16)) != 0;
}

unsigned int niPgGrabberBase::getSerialNumber()
{
    return cameraInfo.serialNumber;
}

pgGrabber::pgParameters& niPgGrabberBase::getParameters()
{
    return parameters;
}

void niPgGrabberBase::setColorMethod(pgGrabber::ColorMethod method)
{
    // Only colour cameras accept a method. The SDK call sets a static default on Image rather than
    // a per-camera setting, and parameters records the method only once the SDK accepted it.
    if (!cameraInfo.isColorCamera)
        notAvailable("ColorProcessingMethod");
    check(Image::SetDefaultColorProcessing(toSdkColorProcessing(method)), "SetDefaultColorProcessing");
    parameters.colorMethod = method;
}

void niPgGrabberBase::getCameraInfo(pgGrabber::CamInfo& info)
{
    // With no camera the info is left untouched. Otherwise it comes from the cameraInfo read at
    // connect, not from a fresh query.
    if (!getCamera())
        return;
    info.serialNumber = std::to_string(cameraInfo.serialNumber);
    info.model = cameraInfo.modelName;
    info.isColor = cameraInfo.isColorCamera ? 1 : 0;
}

// Stored as handed in. lookUpAndConnect creates a mutex only when none was set, so a shared one
// must be set before connecting to serialise bus lookups with its other users.
void niPgGrabberBase::setBusMutex(boost::mutex* mutex)
{
    busMutex = mutex;
}

void niPgGrabberBase::setBusManager(BusManager* manager)
{
    busManager = manager;
}

bool niPgGrabberBase::isButtonPressed()
{
    unsigned int value = 0;
    check(getCamera()->ReadRegister(pinStateRegister, &value), "ReadRegister, check 1'st pin state");
    return (value & bit31) != 0;
}

niBayerConversions::BayerTileFormat niPgGrabberBase::getBayerTileFormat()
{
    CameraInfo info;
    check(getCamera()->GetCameraInfo(&info), "getBayerTileFormat, GetCameraInfo");
    // NONE through BGGR are accepted and cast unchanged, so the two enums' values must line up.
    // captureRawFrame, unlike this method, rejects NONE.
    if (info.bayerTileFormat < NONE || info.bayerTileFormat > BGGR)
        throw std::runtime_error(unknownBayerText);
    return static_cast<niBayerConversions::BayerTileFormat>(info.bayerTileFormat);
}

// Connect

void niPgGrabberBase::lookUpAndConnect(unsigned int serial)
{
    // what was not handed over is made here and belongs to this object
    if (!busManager) {
        busManager = new BusManager;
        ownsBusManager = true;
    }
    if (!busMutex) {
        busMutex = new boost::mutex;
        ownsBusMutex = true;
    }
    PGRGuid guid;
    Error error;
    {
        // Only the serial lookup runs under the bus mutex; Connect and the power write follow
        // outside it.
        boost::lock_guard<boost::mutex> lock(*busMutex);
        if (!busManager)
            throw std::runtime_error("Bus manager is empty.");
        error = busManager->GetCameraFromSerialNumber(serial, &guid);
    }
    check(error, "GetCameraFromSerialNumber");
    check(getCamera()->Connect(&guid), "Connect to the camera");
    // Power is switched on straight after Connect; connect2Camera writes it again later through
    // setCameraPower.
    check(getCamera()->WriteRegister(cameraPowerRegister, bit31, false), "flycaptureSetCameraRegister, CAMERA_POWER");
}

void niPgGrabberBase::switchStrobesOff()
{
    // Writes a default-constructed strobe setting to each of sources 0 to 3, ignoring any error
    // from these calls.
    for (unsigned int source = 0; source < 4; ++source) {
        StrobeControl off;
        off.source = source;
        getCamera()->SetStrobe(&off, false);
    }
    // strobeControl is then rebuilt from parameters without sending it. If the camera still
    // reports source 1 on, parameters and strobeControl are set off and the off state is sent
    // through setEnable.
    if (isStrobeAvailable()) {
        strobeControl.onOff = parameters.strobeEnable;
        strobeControl.delay = parameters.strobeDelay;
        strobeControl.duration = parameters.strobeLength;
        if (readStrobeOn()) {
            parameters.strobeEnable = false;
            strobeControl.onOff = false;
            setStrobeEnable(false);
        }
    }
}

void niPgGrabberBase::readPropertyRanges()
{
    // Each availability flag is assigned inside its if, so the setters called in the same branch
    // already pass their checks. A property that reports no range keeps its old value in
    // parameters.
    pgGrabber::pgParameters& p = parameters;
    bool on = false, autoMode = false;
    if ((p.brightnessAvailable = getPropertyRange(BRIGHTNESS, p.minBrightness, p.maxBrightness)))
        p.brightness = readPropertyAbs(BRIGHTNESS);
    if ((p.gammaAvailable = getPropertyRange(GAMMA, p.minGamma, p.maxGamma)))
        p.gamma = readPropertyAbs(GAMMA, p.gammaOn, p.gammaAuto);
    if ((p.sharpnessAvailable = getPropertyRange(SHARPNESS, p.minSharpness, p.maxSharpness)))
        p.sharpness = readPropertyAbs(SHARPNESS);
    // Shutter is marked on in parameters and forced to manual when the camera had it on auto.
    if ((p.shutterSpeedAvailable = getPropertyRange(SHUTTER, p.minShutterSpeed, p.maxShutterSpeed))) {
        p.shutterSpeed = readPropertyAbs(SHUTTER, on, p.shutterSpeedAuto);
        p.shutterSpeedOn = true;
        if (p.shutterSpeedAuto)
            setShutterSpeedAuto(false);
    }
    // Writes the stored delay switched on, then with the stored on flag, and finally reads back
    // what the camera kept.
    if ((p.triggerDelayAvailable = getPropertyRange(TRIGGER_DELAY, p.minTriggerDelay, p.maxTriggerDelay))) {
        setPropertyAbs(TRIGGER_DELAY, true, p.triggerDelay, false);
        setPropertyAbs(TRIGGER_DELAY, p.triggerDelayOn, p.triggerDelay, false);
        p.triggerDelay = readPropertyAbs(TRIGGER_DELAY, p.triggerDelayOn, autoMode);
    }
    // Gain is not read back: it is forced on and manual, and the value already in parameters is
    // sent.
    if ((p.gainAvailable = getPropertyRange(GAIN, p.minGain, p.maxGain))) {
        p.gainOn = true;
        setGainAuto(false);
        setGain(p.gain);
    }
    float ignoredMin = 0, ignoredMax = 0;
    p.temperatureAvailable = getPropertyRange(TEMPERATURE, ignoredMin, ignoredMax);
    // Exposure is read, then recorded as off locally without sending that; only a camera-side auto
    // mode is switched off.
    if ((p.exposureAvailable = getPropertyRange(AUTO_EXPOSURE, p.minExposure, p.maxExposure))) {
        p.exposure = readPropertyAbs(AUTO_EXPOSURE, p.exposureOn, p.exposureAuto);
        p.exposureOn = false;
        if (p.exposureAuto)
            setExposureAuto(false);
    }
    // Hue and saturation are read and only marked on in parameters; the camera is not written.
    if ((p.hueAvailable = getPropertyRange(HUE, p.minHue, p.maxHue))) {
        p.hue = readPropertyAbs(HUE, p.hueOn, p.hueAuto);
        p.hueOn = true;
    }
    if ((p.saturationAvailable = getPropertyRange(SATURATION, p.minSaturation, p.maxSaturation))) {
        p.saturation = readPropertyAbs(SATURATION, p.saturationOn, p.saturationAuto);
        p.saturationOn = true;
    }
}

void niPgGrabberBase::readWhiteBalanceRange()
{
    // Monochrome cameras leave wbAvailable and the white balance range as they were.
    if (!cameraInfo.isColorCamera)
        return;
    // Re-applies the stored colour method, which requires the colour camera checked above.
    setColorMethod(parameters.colorMethod);
    PropertyInfo info(WHITE_BALANCE);
    const Error error = getCamera()->GetPropertyInfo(&info);
    if (error.GetType() == PGRERROR_PROPERTY_FAILED || error.GetType() == PGRERROR_PROPERTY_NOT_PRESENT) {
        parameters.wbAvailable = false;
        return;
    }
    check(error, "GetPropertyInfo");
    parameters.wbAvailable = info.present;
    if (info.present) {
        // Integer limits come from the raw min and max, not the absolute ones, matching the raw
        // valueA and valueB that sendWhiteBalance writes.
        parameters.minWb = static_cast<int>(info.min);
        parameters.maxWb = static_cast<int>(info.max);
        parameters.wbOn = true;
    }
}

void niPgGrabberBase::connect2Camera(unsigned int serial)
{
    if (!getCamera())
        throw std::runtime_error("Not camera attached.");
    lookUpAndConnect(serial);
    // cameraInfo must be read before the colour steps below, which read isColorCamera from it.
    check(getCamera()->GetCameraInfo(&cameraInfo), "GetCameraInfo");
    if (!checkSoftwareTriggerPresence())
        throw std::runtime_error("This camera does not support external trigger.");
    // Forces the next call past its unchanged-value shortcut, so software triggering is written to
    // the camera.
    parameters.useHwTrigger = true;
    setUseHwInTrigger(false);
    updateFirmwareVersion();
    // Strobes are settled before the properties. readPropertyRanges fills the availability flags
    // that readWhiteBalanceRange's colour step and every later setter depend on.
    switchStrobesOff();
    readPropertyRanges();
    readWhiteBalanceRange();
    FC2Config config;
    check(getCamera()->GetConfiguration(&config), "GetConfiguration");
    // The grab timeout is set to 3000 ms only when it differs.
    if (config.grabTimeout != 3000) {
        config.grabTimeout = 3000;
        check(getCamera()->SetConfiguration(&config), "SetConfiguration");
    }
    setCameraPower(true);
    // Results of these direction calls are ignored, unlike the other camera calls in this method.
    getCamera()->SetGPIOPinDirection(0, 0, false);
    for (unsigned int pin = 1; pin < 4; ++pin)
        getCamera()->SetGPIOPinDirection(pin, 1, false);
    float min = 0, max = 0;
    // PAN and TILT raw values are written only where the camera reports a range for them.
    if (getPropertyRange(PAN, min, max))
        setPropertyValueA(PAN, 8);
    if (getPropertyRange(TILT, min, max))
        setPropertyValueA(TILT, 2);
}

void niPgGrabberBase::disconnect()
{
    // Returns quietly when there is no camera or it is not connected.
    CameraBase* camera = getCamera();
    if (!camera || !camera->IsConnected())
        return;
    // Strobe errors are swallowed, so capture is still stopped and the camera disconnected.
    if (parameters.strobeEnable) {
        try {
            setStrobeEnable(false);
        } catch (...) {
        }
    }
    if (started)
        camera->StopCapture();
    camera->Disconnect();
}

void niPgGrabberBase::startCapture(CameraBase& camera)
{
    // Keeps the last 20 row samples for checkFrameIsCorrupted.
    rowSamples.set_capacity(20);
    Error error;
    if (parameters.callbackMode) {
        {
            // Capacity changes under frameMutex because pushCallbackFrame reads it from the SDK
            // callback. Until this runs, capacity is 0 and callbacks drop their frames.
            boost::lock_guard<boost::mutex> lock(frameMutex);
            callbackFrames.set_capacity(5);
        }
        // this is passed as the callback data that imageEventCallback casts back.
        error = camera.StartCapture(&niPgGrabberBase::imageEventCallback, this);
    } else {
        error = camera.StartCapture();
    }
    check(error, "StartCapture");
    // started is set only after StartCapture succeeded; disconnect uses it to decide on
    // StopCapture.
    started = true;
}

void niPgGrabberBase::readExposureRanges()
{
    // Refreshes only the limits of properties already known to be available; values and flags are
    // left as they are.
    if (parameters.shutterSpeedAvailable)
        getPropertyRange(SHUTTER, parameters.minShutterSpeed, parameters.maxShutterSpeed);
    if (parameters.exposureAvailable)
        getPropertyRange(AUTO_EXPOSURE, parameters.minExposure, parameters.maxExposure);
}

// Parameter sets

void niPgGrabberBase::setParameters(const pgGrabber::pgParameters& p)
{
    // Compares each group with the current parameters and writes only what changed. Exposure is
    // always written when it is available. The final assignment makes every field come from p,
    // availability flags and ranges included.
    pgGrabber::pgParameters& c = parameters;
    if (c.brightnessAvailable && p.brightness != c.brightness)
        setBrightness(p.brightness);
    if (c.gammaAvailable && (p.gamma != c.gamma || p.gammaOn != c.gammaOn || p.gammaAuto != c.gammaAuto))
        setPropertyAbs(GAMMA, p.gammaOn, p.gamma, false);
    if (c.sharpnessAvailable && p.sharpness != c.sharpness)
        setSharpness(p.sharpness);
    if (c.shutterSpeedAvailable && (p.shutterSpeed != c.shutterSpeed || p.shutterSpeedOn != c.shutterSpeedOn ||
                                    p.shutterSpeedAuto != c.shutterSpeedAuto))
        setPropertyAbs(SHUTTER, p.shutterSpeedOn, p.shutterSpeed, p.shutterSpeedAuto);
    if (c.gainAvailable && (p.gain != c.gain || p.gainOn != c.gainOn || p.gainAuto != c.gainAuto))
        setPropertyAbs(GAIN, p.gainOn, p.gain, p.gainAuto);
    if (c.exposureAvailable)
        setPropertyAbs(AUTO_EXPOSURE, p.exposureOn, p.exposure, p.exposureAuto);
    // Strobe changes go through sendStrobe, so strobeControl follows only what the camera
    // accepted.
    if (p.strobeEnable != c.strobeEnable || p.strobeDelay != c.strobeDelay || p.strobeLength != c.strobeLength) {
        StrobeControl strobe = strobeControl;
        strobe.onOff = p.strobeEnable;
        strobe.delay = p.strobeDelay;
        strobe.duration = p.strobeLength;
        sendStrobe(strobe);
    }
    if (c.wbAvailable) {
        // wbOn is copied before the colour setters, so their sendWhiteBalance carries the new
        // flag.
        c.wbOn = p.wbOn;
        if (p.wbB != c.wbB)
            setWbB(p.wbB);
        if (p.wbR != c.wbR)
            setWbR(p.wbR);
    }
    if (c.triggerDelayAvailable && (p.triggerDelayOn != c.triggerDelayOn || p.triggerDelay != c.triggerDelay))
        setPropertyAbs(TRIGGER_DELAY, p.triggerDelayOn, p.triggerDelay, false);
    // The trigger is changed last, after the other properties.
    if (p.useHwTrigger != c.useHwTrigger)
        setUseHwInTrigger(p.useHwTrigger);
    parameters = p;
}

// Frame capture

void niPgGrabberBase::waitFrameInterval()
{
    // Pacing applies only when parameters enable FPS control, and the first paced call just
    // records the time. Example: an fpsMax of 25 gives a 40 ms interval, waited out in 1 ms sleeps
    // from the previous grab.
    if (!parameters.isFPSControlEnable())
        return;
    using Clock = std::chrono::steady_clock;
    if (paced) {
        const auto interval = std::chrono::duration<double, std::milli>(1000.0 / parameters.fpsMax);
        while (Clock::now() - lastGrabClock < interval)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The stamp is taken after the wait, so the interval runs from the start of one grab to the
    // start of the next.
    lastGrabClock = Clock::now();
    paced = true;
}

bool niPgGrabberBase::grabImage(Image& image)
{
    waitFrameInterval();
    // Callback mode takes a buffered frame. Otherwise, unless a hardware trigger is used, the
    // camera must be ready before a software trigger fires, and RetrieveBuffer then waits up to
    // the configured grab timeout.
    if (parameters.callbackMode) {
        popCallbackFrame(image);
    } else {
        if (!parameters.useHwTrigger) {
            checkTriggerReady();
            if (getCamera()->FireSoftwareTrigger(false).GetType() != PGRERROR_OK)
                throw std::runtime_error("FireSoftwareTrigger failed");
        }
        const Error error = getCamera()->RetrieveBuffer(&image);
        // SDK consistency errors become FrameCorrupted, so callers can tell them from timeouts.
        // Every other error is reported as a capture timeout.
        if (error.GetType() == PGRERROR_IMAGE_CONSISTENCY_ERROR)
            throw capture::FrameCorrupted("Corrupted frame detected (SDK detection)");
        if (error.GetType() != PGRERROR_OK)
            throw std::runtime_error("Capture timeout");
    }
    // Both paths either return true or throw.
    checkFrameIsCorrupted(image);
    return true;
}

void niPgGrabberBase::checkFrameIsCorrupted(const Image& image)
{
    // Sets up the history if startCapture has not. An empty entry is pushed first, so a frame
    // skipped below still takes one of the 20 places.
    if (rowSamples.capacity() == 0)
        rowSamples.set_capacity(20);
    rowSamples.push_back(std::vector<unsigned char>());
    unsigned int rows = 0, cols = 0, stride = 0;
    image.GetDimensions(&rows, &cols, &stride);
    if (rows == 0 || cols == 0 || stride == 0 || size_t(rows) * stride > image.GetDataSize() || !image.GetData())
        return;
    // Samples up to the first 100 bytes of the last row. Example: with n at 100, more than 95
    // bytes of 0xFF count as a white row, and that row is not compared.
    const unsigned int n = std::min(stride, 100u);
    const unsigned char* row = image.GetData() + size_t(rows - 1) * stride;
    std::vector<unsigned char> sample(row, row + n);
    const auto white = std::count(sample.begin(), sample.end(), 0xFF);
    if (static_cast<unsigned int>(white) > (n * 95) / 100)
        return;
    // A row equal to any of the stored samples marks the frame as a repeat. The sample replaces
    // the placeholder before the throw, so it stays in the history.
    const bool match = std::find(rowSamples.begin(), rowSamples.end(), sample) != rowSamples.end();
    rowSamples.back() = std::move(sample);
    if (match)
        throw capture::FrameCorrupted("Corrupted frame detected (manual detection)");
}

void niPgGrabberBase::imageEventCallback(Image* image, const void* data)
{
    // data is the object passed to StartCapture in startCapture; null data is ignored.
    if (data)
        static_cast<niPgGrabberBase*>(const_cast<void*>(data))->pushCallbackFrame(image);
}

void niPgGrabberBase::pushCallbackFrame(const Image* image)
{
    // Zero capacity means callback capture was never started, and the frame is dropped. When full,
    // the circular buffer overwrites its oldest frame, so at most the five newest frames wait.
    boost::lock_guard<boost::mutex> lock(frameMutex);
    if (callbackFrames.capacity() == 0)
        return;
    callbackFrames.push_back(Image());
    // DeepCopy gives the stored frame its own pixel buffer.
    callbackFrames.back().DeepCopy(image);
    frameReady.notify_one();
}

void niPgGrabberBase::popCallbackFrame(Image& image)
{
    boost::unique_lock<boost::mutex> lock(frameMutex);
    // Waits at most once, for up to 1000 ms. A true return from the wait's predicate leaves a
    // frame for the second pass, and the pass > 0 check only guards that.
    for (int pass = 0;; ++pass) {
        if (!callbackFrames.empty()) {
            // Frames are handed out oldest first.
            image.DeepCopy(&callbackFrames.front());
            callbackFrames.pop_front();
            return;
        }
        if (pass > 0)
            throw capture::FrameCaptureTimeout("Callback buffer is empty");
        if (!frameReady.wait_for(lock, boost::chrono::milliseconds(1000), [&] { return !callbackFrames.empty(); }))
            throw capture::FrameCaptureTimeout("Capture timeout (callback mode)");
    }
}

namespace {

// Whether rows of cols pixels of bytesPerPixel, stride bytes apart, lie inside the image's buffer.
bool fitsBuffer(const Image& image, unsigned int bytesPerPixel)
{
    // 64-bit products avoid wrapping. Example: 640 columns of 3 bytes need a stride of at least
    // 1920, and 480 rows of that stride need 921600 bytes of data.
    const unsigned long long rowBytes = static_cast<unsigned long long>(image.GetCols()) * bytesPerPixel;
    return image.GetData() && rowBytes <= image.GetStride() &&
           static_cast<unsigned long long>(image.GetRows()) * image.GetStride() <= image.GetDataSize();
}

void checkFits(const Image& image, unsigned int bytesPerPixel)
{
    if (!fitsBuffer(image, bytesPerPixel))
        throw std::runtime_error("Failed save image");
}

// The upper limit keeps both sizes positive when they are cast to int for niImage.
void checkImageSize(unsigned int rows, unsigned int cols)
{
    if (rows < 1 || cols < 1 || rows > 0x7FFFFFFFu || cols > 0x7FFFFFFFu)
        throw std::invalid_argument("niImage::create - invalid image size");
}

void emptyImage(niTypes::niImage<unsigned char>& out)
{
    niTypes::niImage<unsigned char> empty;
    out = std::move(empty);
}

void convertToBgr(const Image& source, niTypes::niImage<unsigned char>& out)
{
    // Wraps out's own buffer so that Convert writes straight into it. If the conversion fails or
    // the SDK moved the target to another buffer, out is emptied and the call throws.
    Image target(static_cast<unsigned int>(out.height), static_cast<unsigned int>(out.width),
                 static_cast<unsigned int>(out.step), out.data, static_cast<unsigned int>(out.dataSize),
                 PIXEL_FORMAT_BGR, source.GetBayerTileFormat());
    if (source.Convert(PIXEL_FORMAT_BGR, &target).GetType() != PGRERROR_OK ||
        target.GetData() != out.data) {
        emptyImage(out);
        throw std::runtime_error("Failed convert row data to RGB");
    }
}

}  // namespace

void niPgGrabberBase::saveCapturedImage(niTypes::niImage<unsigned char>& out, Image& image)
{
    unsigned int rows = 0, cols = 0, stride = 0;
    PixelFormat format = UNSPECIFIED_PIXEL_FORMAT;
    BayerTileFormat bayer = NONE;
    image.GetDimensions(&rows, &cols, &stride, &format, &bayer);
    const unsigned char* data = image.GetData();
    const int w = static_cast<int>(cols), h = static_cast<int>(rows);
    switch (format) {
    case PIXEL_FORMAT_MONO8:
        // Rows are copied packed, dropping the stride padding. Example: 640 mono pixels with a
        // stride of 768 copy 640 bytes per row.
        checkImageSize(rows, cols);
        checkFits(image, 1);
        out.create(w, h, 1, w, 1);
        for (unsigned int y = 0; y < rows; ++y)
            std::memcpy(out.data + size_t(y) * cols, data + size_t(y) * stride, cols);
        return;
    case PIXEL_FORMAT_BGR:
    case PIXEL_FORMAT_RGB8:
        checkImageSize(rows, cols);
        checkFits(image, 3);
        // Format code 2 is used for BGR and 4 for RGB8; the same 2 is used for converted raw
        // frames.
        out.create(w, h, 3, 3 * w, format == PIXEL_FORMAT_BGR ? 2 : 4);
        for (unsigned int y = 0; y < rows; ++y)
            std::memcpy(out.data + size_t(y) * cols * 3, data + size_t(y) * stride, size_t(cols) * 3);
        return;
    case PIXEL_FORMAT_RAW8:
        checkImageSize(rows, cols);
        checkFits(image, 1);
        // Raw Bayer data is converted to BGR in out's buffer, using the tile format the image
        // reports.
        out.create(w, h, 3, 3 * w, 2);
        convertToBgr(image, out);
        return;
    default:
        // Any other pixel format throws, leaving out untouched.
        throw std::runtime_error("Failed save image");
    }
}

void niPgGrabberBase::captureFrame(niTypes::niImage<unsigned char>& out)
{
    if (!getCamera())
        throw std::runtime_error(noCameraText);
    Image image;
    if (!grabImage(image))
        throw std::runtime_error("Capture timeout");
    saveCapturedImage(out, image);
}

void niPgGrabberBase::captureRawFrame(niTypes::niImage<unsigned char>& out)
{
    if (!getCamera())
        throw std::runtime_error(noCameraText);
    Image image;
    if (!grabImage(image))
        throw std::runtime_error("Capture timeout");
    unsigned int rows = 0, cols = 0, stride = 0;
    PixelFormat format = UNSPECIFIED_PIXEL_FORMAT;
    BayerTileFormat bayer = NONE;
    image.GetDimensions(&rows, &cols, &stride, &format, &bayer);
    // Only the four Bayer layouts are kept. Each is stored as format 5 plus its SDK value, which
    // convertTextureRawToRgb undoes. Example: BGGR, value 4, becomes format 9.
    if (bayer < RGGB || bayer > BGGR)
        throw std::runtime_error(unknownBayerText);
    checkImageSize(rows, cols);
    checkFits(image, 1);
    const int w = static_cast<int>(cols);
    out.create(w, static_cast<int>(rows), 1, w, 5 + static_cast<int>(bayer));
    for (unsigned int y = 0; y < rows; ++y)
        std::memcpy(out.data + size_t(y) * cols, image.GetData() + size_t(y) * stride, cols);
}

void niPgGrabberBase::convertTextureRawToRgb(const niTypes::niImage<unsigned char>& raw,
                                             niTypes::niImage<unsigned char>& rgb)
{
    // Formats 6 to 9 map back to Bayer values 1 to 4 by subtracting 5.
    if (raw.format < 6 || raw.format > 9)
        throw std::runtime_error(unknownBayerText);
    if (raw.width < 1 || raw.height < 1 || !raw.data)
        throw std::invalid_argument("niImage::create - invalid image size");
    if (raw.channels != 1)  // the SDK converts 8-bit Bayer samples only
        throw std::runtime_error("Failed convert row data to RGB");
    const auto bayer = static_cast<BayerTileFormat>(raw.format - 5);
    const unsigned int w = static_cast<unsigned int>(raw.width), h = static_cast<unsigned int>(raw.height);
    // the raw rows as they lie, packed or with the image's own step, and all of them inside the buffer
    const unsigned int stride = raw.step >= raw.width ? static_cast<unsigned int>(raw.step) : w;
    // Example: a width of 640, a step of 0 and a height of 480 give a stride of 640 and need at
    // least 307200 bytes.
    if (raw.dataSize < 0 || static_cast<unsigned long long>(stride) * h > static_cast<unsigned int>(raw.dataSize))
        throw std::invalid_argument("niImage::create - invalid image size");
    Image source(h, w, stride, raw.data, stride * h, PIXEL_FORMAT_RAW8, bayer);
    // raw and rgb may be one image: rgb is replaced only once converted, and a failed conversion leaves it as it was
    niTypes::niImage<unsigned char> converted;
    converted.create(raw.width, raw.height, 3, 3 * raw.width, 2);
    convertToBgr(source, converted);
    rgb = std::move(converted);
}

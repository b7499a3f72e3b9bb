/*
 * Fast-snapshot implementation. It starts the camera's fast frame mode from the parameters, takes
 * frames on demand, and adjusts shutter and gain from each frame when auto exposure or auto gain
 * is on. Settings that the fast frame setup takes at start, such as depth and the delays, are
 * applied by stopping fast frames and starting them again with new parameters; if that start
 * fails, the old parameters are restored. Takes are wrapped in the flash gate when a flash
 * interval is set. The snapshot callback is registered once per camera and kept across restarts.
 */
#include "capture/lmgrabber/lmGrabberImplFastSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

const int32_t strobeFlags = 0x04080000;

}  // namespace

// The base constructor has already sized the buffer for the open camera, so fast frames start
// straight away.
lmGrabberImplFastSnapshot::lmGrabberImplFastSnapshot(LucamHandle handle, int number, const Parameters& p)
    : lmGrabberImpl(handle, number, p)
{
    startFastFrames();
}

void lmGrabberImplFastSnapshot::connect2Camera(int number, bool start)
{
    lmGrabberImpl::connect2Camera(number, start);
    // Without start the camera is open, but no fast frames run until startFastFrames is called.
    if (start)
        startFastFrames();
}

void lmGrabberImplFastSnapshot::setProperty(uint32_t property, float value, int32_t flags)
{
    checkLucam(LucamSetProperty(cameraHandle, property, value, flags));
}

void lmGrabberImplFastSnapshot::startFastFrames()
{
    LucamFrameFormat format{};
    float frameRate = 0;
    checkLucam(LucamGetFormat(cameraHandle, &format, &frameRate));

    // The snapshot settings are built from the parameters only here, so a change to the delays
    // needs a restart to reach them.
    LucamSnapshot snapshot{};
    snapshot.exposure = parameters.shutterSpeed;
    snapshot.gain = parameters.gain;
    snapshot.gainRed = parameters.gainR;
    snapshot.gainBlue = parameters.gainB;
    snapshot.gainGreen1 = parameters.gainG1;
    snapshot.gainGreen2 = parameters.gainG2;
    snapshot.useStrobe = parameters.strobeEnable;
    snapshot.strobeDelay = parameters.strobeDelay;
    snapshot.useHwTrigger = parameters.useHwTrigger;
    snapshot.timeout = parameters.triggerTimeout;
    snapshot.format = format;
    // Depths other than these two keep the pixel format the camera reports.
    if (parameters.depth == lmGrabber::depth8)
        snapshot.format.pixelFormat = 0;
    else if (parameters.depth == lmGrabber::depth16)
        snapshot.format.pixelFormat = 1;
    snapshot.shutterType = 0;
    snapshot.exposureDelay = parameters.exposureDelay;
    snapshot.bufferLastFrame = 0;

    setProperty(106, parameters.clockSpeed);
    setProperty(116, parameters.strobeLength);
    setProperty(2, static_cast<float>(parameters.hue));
    setProperty(3, parameters.saturation);
    setProperty(5, parameters.gamma);
    setProperty(1, parameters.contrast);
    setProperty(0, parameters.brightness);
    checkLucam(LucamEnableFastFrames(cameraHandle, &snapshot));

    // The auto exposure state is rebuilt on every start, with the current shutter and gain ranges
    // as its limits.
    auto state = std::make_unique<lmgrabber::AutoExposureState>();
    state->minShutterSpeed = parameters.minShutterSpeed;
    state->minGain = parameters.minGain;
    state->maxShutterSpeed = parameters.maxShutterSpeed;
    state->maxGain = parameters.maxGain;
    autoExposureState = std::move(state);
    updateFlashInterval();
    disarm();
    // A callback kept from an earlier start is reused, so restarts do not register it twice.
    if (snapshotCallbackId < 0) {
        const int32_t id = LucamAddSnapshotCallback(cameraHandle, &lmGrabberImpl::snapshotCallback, this);
        checkLucam(id >= 0);
        snapshotCallbackId = id;
    }
}

LucamHandle lmGrabberImplFastSnapshot::releaseCamera()
{
    if (!cameraHandle)
        return nullptr;
    // Fast frames are stopped before the callback is removed.
    checkLucam(LucamDisableFastFrames(cameraHandle));
    if (snapshotCallbackId >= 0 && !removeCallback()) {
        // the SDK still calls back into this object: it keeps the camera, streaming as before
        const uint32_t code = LucamGetLastError();
        try {
            startFastFrames();
        } catch (const std::exception&) {
        }
        lmgrabber::throwLucamError(code);
    }
    LucamHandle handle = cameraHandle;
    // The handle is cleared so this object's destructor no longer closes the camera.
    cameraHandle = nullptr;
    return handle;
}

void lmGrabberImplFastSnapshot::captureFrameRaw(unsigned char* buffer)
{
    // With gating on, the frame counts as one flash attempt. That attempt is ended below as a
    // success or a failure, whichever way the take goes.
    const bool gated = flashGated();
    if (gated) {
        updateFlashInterval();
        // a take armed by a capture and still waiting for its frame is this one: the frame taken now is its frame
        if (!flashGate.beginOrJoin())
            throw std::runtime_error("Error at control flash strobe interval");
    }
    try {
        takeFrames(buffer);
    } catch (...) {
        if (gated)
            flashGate.end(false);  // a lost frame was still a flash attempt
        throw;
    }
    if (gated)
        flashGate.end(true);
}

void lmGrabberImplFastSnapshot::takeFrames(unsigned char* buffer)
{
    // The first frame is always taken; with neither auto mode on, it is the result.
    checkLucam(LucamTakeFastFrame(cameraHandle, buffer));
    if (!parameters.shutterSpeedAuto && !parameters.autoGain)
        return;
    if (!tunePending) {
        adjustExposure(buffer);
        return;
    }
    // The flag is cleared before tuning, so tuning runs once per connection even if it throws
    // midway.
    tunePending = false;
    adjustExposure(buffer);
    if (!parameters.tuneAutoExposureOnStart)
        return;
    // Up to eight more frames refine the exposure, each one overwriting buffer. The loop stops
    // after an odd pass with no significant change: if passes 0 and 1 both change little, two
    // extra frames are taken; if every pass changes a lot, all eight are.
    for (int pass = 0; pass < 8; ++pass) {
        checkLucam(LucamTakeFastFrame(cameraHandle, buffer));
        const bool significant = adjustExposure(buffer);
        if (!significant && pass % 2 == 1)
            break;
    }
}

bool lmGrabberImplFastSnapshot::adjustExposure(const unsigned char* frame)
{
    // The state is created here only if no start has created it.
    if (!autoExposureState)
        autoExposureState = std::make_unique<lmgrabber::AutoExposureState>();
    const float oldShutter = parameters.shutterSpeed;
    const float oldGain = parameters.gain;
    const lmgrabber::ExposureValues values = lmgrabber::tuneAutoExposure(
        frame, parameters.width, parameters.height, *autoExposureState, parameters.shutterSpeedAuto,
        parameters.autoGain, parameters.autoExposurePriority, oldShutter, oldGain);
    bool significant = false;
    if (parameters.shutterSpeedAuto) {
        // The change is divided by 100. A shutter going from 10 to 15 gives 0.05, which reaches
        // 0.0495 and counts as significant.
        const float change = std::fabs(oldShutter - values.shutter) / 100.0f;
        significant = significant || change >= 0.0495f;
        setShutterSpeed(values.shutter);
    }
    if (parameters.autoGain) {
        const float change = std::fabs(oldGain - values.gain) / 100.0f;
        // A gain going from 2 to 3.5 gives 0.015, which is below 0.01785, so it is not
        // significant.
        significant = significant || change >= 0.01785f;
        setGain(values.gain);
    }
    return significant;
}

unsigned char* lmGrabberImplFastSnapshot::captureFrame()
{
    captureFrameRaw(frameBuffer.get());
    return frameBuffer.get();
}

unsigned lmGrabberImplFastSnapshot::getRawBufferSize() const
{
    return frameBufferSize;
}

void lmGrabberImplFastSnapshot::convertRawToFrame(const unsigned char* raw, unsigned char* destination)
{
    // In this mode the raw frame already is the frame, so conversion is a plain copy of the buffer
    // size.
    std::memcpy(destination, raw, getRawBufferSize());
}

void lmGrabberImplFastSnapshot::setShutterSpeed(float value)
{
    parameters.shutterSpeed = value;
    setProperty(50, value);
}

void lmGrabberImplFastSnapshot::setGain(float value)
{
    parameters.gain = value;
    setProperty(51, value);
}

void lmGrabberImplFastSnapshot::setGainR(float value)
{
    parameters.gainR = value;
    setProperty(52, value);
}

void lmGrabberImplFastSnapshot::setGainB(float value)
{
    parameters.gainB = value;
    setProperty(55, value);
}

void lmGrabberImplFastSnapshot::setGainG1(float value)
{
    parameters.gainG1 = value;
    setProperty(53, value);
}

void lmGrabberImplFastSnapshot::setGainG2(float value)
{
    parameters.gainG2 = value;
    setProperty(54, value);
}

void lmGrabberImplFastSnapshot::setLum(float)
{
    throw std::runtime_error("Method setLum unsupported for FastSnapshot mode");
}

void lmGrabberImplFastSnapshot::setDepthBits(lmGrabber::eDepth depth)
{
    // Depth changes the bytes per pixel, so the buffer is sized again.
    Parameters changed = parameters;
    changed.depth = depth;
    restartWith(changed, true);
}

void lmGrabberImplFastSnapshot::setClockSpeed(float value)
{
    // The value is stored only after the camera accepts it.
    setProperty(106, value);
    parameters.clockSpeed = value;
}

void lmGrabberImplFastSnapshot::setStrobeDelay(float value)
{
    // An unchanged delay skips the restart.
    if (value == parameters.strobeDelay)
        return;
    Parameters changed = parameters;
    changed.strobeDelay = value;
    restartWith(changed, false);
}

void lmGrabberImplFastSnapshot::setExposureDelay(float value)
{
    Parameters changed = parameters;
    changed.exposureDelay = value;
    restartWith(changed, false);
}

void lmGrabberImplFastSnapshot::setAutoGain(bool on) { parameters.autoGain = on; }
void lmGrabberImplFastSnapshot::setAutoExposure(bool on) { parameters.shutterSpeedAuto = on; }
void lmGrabberImplFastSnapshot::setAutoExposurePriority(bool on) { parameters.autoExposurePriority = on; }

void lmGrabberImplFastSnapshot::setStrobeLength(float value)
{
    setProperty(116, value, strobeFlags);
    parameters.strobeLength = value;
}

void lmGrabberImplFastSnapshot::setStrobeEnable(bool on)
{
    // Turning the strobe off sends a length of 0 but keeps the stored length, so turning it on
    // again restores that length.
    setProperty(116, on ? parameters.strobeLength : 0.0f, strobeFlags);
    parameters.strobeEnable = on;
}

void lmGrabberImplFastSnapshot::setUseHwTrigger(bool on)
{
    if (on == parameters.useHwTrigger)
        return;
    checkLucam(LucamSetTriggerMode(cameraHandle, on));
    parameters.useHwTrigger = on;
}

void lmGrabberImplFastSnapshot::setHue(int value)
{
    parameters.hue = value;
    setProperty(2, static_cast<float>(value));
}

void lmGrabberImplFastSnapshot::setSaturation(float value)
{
    parameters.saturation = value;
    setProperty(3, value);
}

void lmGrabberImplFastSnapshot::setGamma(float value)
{
    parameters.gamma = value;
    setProperty(5, value);
}

void lmGrabberImplFastSnapshot::setContrast(float value)
{
    parameters.contrast = value;
    setProperty(1, value);
}

void lmGrabberImplFastSnapshot::setBrightness(float value)
{
    parameters.brightness = value;
    setProperty(0, value);
}

void lmGrabberImplFastSnapshot::setWhiteBalanceCorr(lmGrabber::eWhiteBalanceCorrection value)
{
    parameters.whiteBalanceCorr = value;
}

void lmGrabberImplFastSnapshot::setDemosaicMethod(lmGrabber::eDemosaicMethod value)
{
    parameters.demosaicMethod = value;
}

void lmGrabberImplFastSnapshot::setColorCorrMatrix(const float* matrix)
{
    // Copies the bytes of the stored matrix array, which getColorCorrMatrix reads back as nine
    // floats, and then passes it to the SDK.
    std::memmove(parameters.colorCorrMatrix, matrix, sizeof parameters.colorCorrMatrix);
    checkLucam(LucamSetupCustomMatrix(cameraHandle, parameters.colorCorrMatrix));
}

void lmGrabberImplFastSnapshot::getColorCorrMatrix(float* matrix) const
{
    std::copy(parameters.colorCorrMatrix, parameters.colorCorrMatrix + 9, matrix);
}

void lmGrabberImplFastSnapshot::setDigitalGain(float value) { parameters.digitalGain = value; }
void lmGrabberImplFastSnapshot::setDigitalWbU(float value) { parameters.digitalWbU = value; }
void lmGrabberImplFastSnapshot::setDigitalWbV(float value) { parameters.digitalWbV = value; }

void lmGrabberImplFastSnapshot::setParameters(const Parameters& p)
{
    // The buffer is reallocated only when depth or frame size differs, and allocateFrameBuffer
    // takes width and height from the camera format again.
    const bool layout = p.depth != parameters.depth || p.width != parameters.width || p.height != parameters.height;
    restartWith(p, layout);
}

void lmGrabberImplFastSnapshot::restartWith(const Parameters& p, bool relayout)
{
    // Fast frames are stopped first, so every later step runs with the camera idle.
    checkLucam(LucamDisableFastFrames(cameraHandle));
    Parameters previous = parameters;
    std::unique_ptr<unsigned char[]> previousBuffer;
    const unsigned previousSize = frameBufferSize;
    try {
        // The new parameters go in first because allocateFrameBuffer and startFastFrames both read
        // them.
        parameters = p;
        if (relayout)
            previousBuffer = allocateFrameBuffer();
        startFastFrames();
    } catch (...) {
        // the camera goes on as it was: the frames it delivers keep fitting the buffer
        parameters = std::move(previous);
        // The old buffer and its size come back only if a new buffer was made.
        if (previousBuffer) {
            frameBuffer = std::move(previousBuffer);
            frameBufferSize = previousSize;
        }
        LucamDisableFastFrames(cameraHandle);  // whatever part of the start went through
        try {
            // A failure of this second start is dropped, so the caller sees the first error.
            startFastFrames();
        } catch (const std::exception&) {
        }
        throw;
    }
}

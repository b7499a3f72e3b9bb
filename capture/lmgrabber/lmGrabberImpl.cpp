/*
 * Base of the camera implementations. It opens and resets a camera, sizes the frame buffer from
 * the camera's format, reads property ranges into the parameters, and hands frames from the SDK's
 * snapshot callback to a buffer the caller armed. The arming fields are shared with the SDK's
 * thread and are touched only under armMutex. Flash timing is delegated to the flash gate, whose
 * interval is refreshed from the parameters before each wait or take.
 */
#include "capture/lmgrabber/lmGrabberImpl.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Reads one property's range into min and max (the call's result is not tested).
void readRange(LucamHandle camera, uint32_t property, float& min, float& max)
{
    float defaultValue = 0;
    int32_t flags = 0;
    LucamPropertyRange(camera, property, &min, &max, &defaultValue, &flags);
}

void readIntRange(LucamHandle camera, uint32_t property, int& min, int& max)
{
    float low = static_cast<float>(min);
    float high = static_cast<float>(max);
    readRange(camera, property, low, high);
    min = static_cast<int>(low);
    max = static_cast<int>(high);
}

}  // namespace

lmGrabberImpl::lmGrabberImpl() : parameters(Parameters::defaults())
{
    updateFlashInterval();
}

lmGrabberImpl::lmGrabberImpl(LucamHandle handle, int number, const Parameters& p)
    : parameters(p), cameraHandle(handle), cameraNumber(number)
{
    updateFlashInterval();
    try {
        allocateFrameBuffer();
    } catch (...) {
        LucamCameraClose(cameraHandle);  // the destructor does not run for a half-built object
        throw;
    }
}

lmGrabberImpl::~lmGrabberImpl()
{
    if (!cameraHandle)
        return;
    if (snapshotCallbackId >= 0)
        LucamRemoveSnapshotCallback(cameraHandle, snapshotCallbackId);
    LucamCameraClose(cameraHandle);  // a failed close cannot be reported from here; closing ends the callbacks
    flashGate.waitOpen();  // a camera opened again right after keeps the last flash's interval
}

void lmGrabberImpl::connect2Camera(int number, bool /*start*/)
{
    // A callback registered on a previous camera is removed first; if the SDK refuses, this throws
    // before anything changes.
    if (cameraHandle && snapshotCallbackId >= 0)
        checkLucam(removeCallback());
    cameraHandle = LucamCameraOpen(static_cast<uint32_t>(number));
    checkLucam(cameraHandle != nullptr);
    checkLucam(LucamCameraReset(cameraHandle));
    // The buffer is sized before the ranges are read, and its width and height become the
    // parameters' frame size.
    allocateFrameBuffer();
    cameraNumber = number;
    readRange(cameraHandle, 40, parameters.minGain, parameters.maxGain);
    readRange(cameraHandle, 20, parameters.minShutterSpeed, parameters.maxShutterSpeed);
    readRange(cameraHandle, 5, parameters.minGamma, parameters.maxGamma);
    readRange(cameraHandle, 1, parameters.minContrast, parameters.maxContrast);
    readRange(cameraHandle, 0, parameters.minBrightness, parameters.maxBrightness);
    readIntRange(cameraHandle, 2, parameters.minHue, parameters.maxHue);
    readRange(cameraHandle, 3, parameters.minSaturation, parameters.maxSaturation);
    // A shutter minimum of zero or below is raised to 0.01, so the auto exposure range has a
    // positive floor.
    if (parameters.minShutterSpeed <= 0)
        parameters.minShutterSpeed = 0.01f;
    // The next take runs the start-up exposure tuning, and any arming left from before is dropped.
    tunePending = true;
    disarm();
}

std::unique_ptr<unsigned char[]> lmGrabberImpl::allocateFrameBuffer()
{
    LucamFrameFormat format{};
    float frameRate = 0;
    checkLucam(LucamGetFormat(cameraHandle, &format, &frameRate));
    // For example, 640 by 480 in RGB at 16 bits gives 640 * 480 * 3 * 2 = 1843200 bytes, and mono
    // at 8 bits gives 307200. The buffer is zero-filled.
    const unsigned size = format.width * format.height * (parameters.rgb ? 3u : 1u) *
                          (parameters.depth == lmGrabber::depth16 ? 2u : 1u);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]());
    parameters.width = static_cast<int>(format.width);
    parameters.height = static_cast<int>(format.height);
    frameBufferSize = size;
    // The old buffer is returned so a caller can put it back if a later step fails.
    frameBuffer.swap(buffer);
    return buffer;
}

void lmGrabberImpl::disarm()
{
    std::lock_guard<std::mutex> lock(armMutex);
    armedBuffer = nullptr;
    armedSize = 0;
    armedEvent = nullptr;
}

bool lmGrabberImpl::removeCallback()
{
    // The id is cleared only on success, so a later call can try the removal again.
    if (!LucamRemoveSnapshotCallback(cameraHandle, snapshotCallbackId))
        return false;
    snapshotCallbackId = -1;
    return true;
}

void lmGrabberImpl::armSnapshot(unsigned char* buffer, unsigned bufferSize, BaseLibrary::Event& event)
{
    std::lock_guard<std::mutex> lock(armMutex);
    // All four steps run under the lock, so the callback sees either the old arming or the
    // complete new one, with the event already reset.
    armedEvent = &event;
    event.reset();
    armedBuffer = buffer;
    armedSize = bufferSize;
}

void lmGrabberImpl::snapshotCallback(void* context, unsigned char* data, uint32_t length)
{
    auto* self = static_cast<lmGrabberImpl*>(context);
    std::lock_guard<std::mutex> lock(self->armMutex);
    // Runs on the SDK's thread and holds armMutex for the whole hand-over.
    if (!self->armedBuffer) {
        self->flashGate.frameArrived(false);  // a frame no arming waits for: maybe the late one of a failed take
        return;
    }
    // The copy is cut to the armed size, so a frame longer than the buffer is truncated rather
    // than written past its end.
    std::memcpy(self->armedBuffer, data, std::min<std::size_t>(length, self->armedSize));
    BaseLibrary::Event* event = self->armedEvent;
    // Disarming before the event is set means each arming receives exactly one frame.
    self->armedBuffer = nullptr;
    self->armedSize = 0;
    self->armedEvent = nullptr;
    self->flashGate.frameArrived(true);  // before the waiter wakes: its next take sees this take ended
    if (event)
        event->set();
}

void lmGrabberImpl::updateFlashInterval()
{
    flashGate.setInterval(flashGated() ? parameters.minFlashStrobeInterval : 0);
}

bool lmGrabberImpl::waitFlashInterval()
{
    // Without a flash this returns true at once and leaves the gate untouched.
    if (!parameters.hasFlash)
        return true;
    updateFlashInterval();
    return flashGate.waitOpen();
}

bool lmGrabberImpl::beginFlashTake()
{
    if (!flashGated())
        return true;
    updateFlashInterval();
    return flashGate.begin();
}

void lmGrabberImpl::endFlashTake()
{
    flashGate.fail();
}

const std::vector<float>& lmGrabberImpl::getFrameRates()
{
    // The first call only asks for the count and the second fills the vector; a count that differs
    // between the two calls throws.
    const int32_t count = LucamEnumAvailableFrameRates(cameraHandle, 0, nullptr);
    if (count <= 0)
        throw std::runtime_error("unable to get available frame rates");
    frameRates.resize(static_cast<std::size_t>(count));
    if (LucamEnumAvailableFrameRates(cameraHandle, static_cast<uint32_t>(count), frameRates.data()) != count)
        throw std::runtime_error("unable to get available frame rates");
    return frameRates;
}

void lmGrabberImpl::onShotAutoWhiteBalance()
{
    // The balance runs over the whole frame. The four colour gains are then read back so the
    // parameters match what the camera chose.
    checkLucam(LucamOneShotAutoWhiteBalance(cameraHandle, 0, 0, static_cast<uint32_t>(parameters.width),
                                            static_cast<uint32_t>(parameters.height)));
    int32_t flags = 0;
    checkLucam(LucamGetProperty(cameraHandle, 41, &parameters.gainR, &flags));
    checkLucam(LucamGetProperty(cameraHandle, 42, &parameters.gainB, &flags));
    checkLucam(LucamGetProperty(cameraHandle, 43, &parameters.gainG1, &flags));
    checkLucam(LucamGetProperty(cameraHandle, 44, &parameters.gainG2, &flags));
}

niBayerConversions::BayerTileFormat lmGrabberImpl::getBayerTileFormat()
{
    float value = 0;
    int32_t flags = 0;
    checkLucam(LucamGetProperty(cameraHandle, 80, &value, &flags));
    // The range test comes before the cast to int, so a value that would not fit an int is
    // rejected. Within the range a fraction is dropped, so 8.6 is read as 8.
    if (!(value > -1.0f && value < 20.0f))
        throw std::runtime_error("Unknown bayer tile format");
    switch (static_cast<int>(value)) {
    case 0: return niBayerConversions::bayerNone;
    case 8: return niBayerConversions::bayerRGGB;
    case 9: return niBayerConversions::bayerGRBG;
    case 10: return niBayerConversions::bayerGBRG;
    case 11: return niBayerConversions::bayerBGGR;
    case 16: return niBayerConversions::bayerCYYM;
    case 17: return niBayerConversions::bayerYCMY;
    case 18: return niBayerConversions::bayerYMCY;
    case 19: return niBayerConversions::bayerMYYC;
    default: throw std::runtime_error("Unknown bayer tile format");
    }
}

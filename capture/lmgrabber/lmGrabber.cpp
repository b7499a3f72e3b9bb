/*
 * Exported grabber for Lumenera cameras. It opens a camera either by its SDK number or by the
 * serial in a name that enumerateCameras builds, and passes nearly every call to one
 * implementation object that owns the open camera. That object starts as the mono fast-snapshot
 * type. setParameters swaps it for the RGB or mono type when the colour setting flips, and hands
 * the open camera and the flash timing across. Getters mostly read the implementation's copy of
 * the parameters rather than asking the camera.
 */
#include "capture/lmgrabber/lmGrabber.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "capture/lmgrabber/lmGrabberImplFastSnapshotRGB.h"

namespace {

// One row of the lookup from the id a camera reports to the model text used in its name.
struct ModelEntry {
    unsigned int id;
    const char* model;
};

// getModelByID searches this table linearly; an id that is not listed yields "Unknown".
const ModelEntry cameraModelTable[] = {
    {145, "Lu050M"}, {149, "Lu050C"}, {147, "Lu056C"}, {140, "Lu070"}, {396, "Lw070"}, {652, "Lm075"},
    {133, "Lu080"},  {146, "Lu100"},  {148, "Lu110"},  {150, "Lu120"}, {154, "Lu130"}, {410, "Lw130"},
    {666, "Lm135"},  {138, "Lu160"},  {394, "Lw160"},  {650, "Lm165"}, {158, "Lu170"}, {130, "Lu176"},
    {151, "Lu200"},  {384, "Lw230"},  {141, "Lu270"},  {461, "Lw290"}, {155, "Lu330"}, {411, "Lw330"},
    {139, "Lu370"},  {390, "Lw620"},
};

// The SDK reports failure as -1, which becomes an exception; zero is a valid result meaning no
// camera is connected.
int countCameras()
{
    const int32_t count = LucamNumCameras();
    if (count == -1)
        translateLucamError();
    return count;
}

// Fills one version record per camera in SDK order, so index i describes camera number i + 1. A
// count that no longer matches the SDK's throws, for example when a camera is unplugged between
// the two calls.
std::vector<LucamVersion> cameraVersions(int count)
{
    std::vector<LucamVersion> versions(static_cast<std::size_t>(count));
    if (LucamEnumCameras(versions.data(), static_cast<uint32_t>(count)) != count)
        translateLucamError();
    return versions;
}

}  // namespace

// index is zero-based here and is turned into the SDK's one-based camera number.
lmGrabber::lmGrabber(int index, bool start) : impl(new lmGrabberImplFastSnapshot())
{
    try {
        connect2Camera(index + 1, start);
    } catch (...) {
        // A constructor that throws never runs the destructor, so impl would leak without this
        // delete.
        delete impl;
        throw;
    }
}

// The name is expected in the form enumerateCameras builds, such as "Lumenera Lu070 #12345". Only
// the digits after the first '#' matter, here giving serial 12345, and text there that is not a
// number gives 0.
lmGrabber::lmGrabber(const std::string& name, bool start) : impl(new lmGrabberImplFastSnapshot())
{
    try {
        const int count = countCameras();
        if (count == 0)
            throw std::runtime_error("no Lumenera cameras connected");
        const std::size_t hash = name.find('#');
        if (hash == std::string::npos)
            throw std::runtime_error("wrong camera name");
        const long serial = std::atol(name.c_str() + hash + 1);
        const std::vector<LucamVersion> versions = cameraVersions(count);
        int number = 0;
        // Stops at the first camera whose serial matches. number stays 0 when none does, and the
        // check below turns that into an error, so 0 is never passed on as a camera number.
        for (int i = 0; i < count && number == 0; ++i)
            if (static_cast<long>(versions[static_cast<std::size_t>(i)].serialNumber) == serial)
                number = i + 1;
        if (number == 0)
            throw std::runtime_error("camera " + name + " is not connected");
        connect2Camera(number, start);
    } catch (...) {
        delete impl;
        throw;
    }
}

lmGrabber::~lmGrabber()
{
    delete impl;
}

void lmGrabber::connect2Camera(int number, bool start)
{
    impl->connect2Camera(number, start);
}

int lmGrabber::getNumCameras()
{
    return countCameras();
}

// Names every connected camera as "Lumenera <model> #<serial>". With zero cameras the vector is
// emptied and no version query runs.
int lmGrabber::enumerateCameras(std::vector<std::string>& names)
{
    const int count = countCameras();
    if (count == 0) {
        names.clear();
        return 0;
    }
    const std::vector<LucamVersion> versions = cameraVersions(count);
    names.resize(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        // Each camera is opened by its one-based number only long enough to read its id.
        LucamHandle camera = LucamCameraOpen(static_cast<uint32_t>(i));
        checkLucam(camera != nullptr);
        uint32_t id = 0;
        if (!LucamGetCameraId(camera, &id)) {
            // The error code is fetched before the close, because the close could replace the
            // SDK's last error.
            const uint32_t code = LucamGetLastError();
            LucamCameraClose(camera);
            lmgrabber::throwLucamError(code);
        }
        checkLucam(LucamCameraClose(camera));
        names[static_cast<std::size_t>(i - 1)] = std::string("Lumenera ") + getModelByID(id) + " #" +
                                                  std::to_string(versions[static_cast<std::size_t>(i - 1)].serialNumber);
    }
    return count;
}

const char* lmGrabber::getModelByID(unsigned int id)
{
    for (const ModelEntry& entry : cameraModelTable)
        if (entry.id == id)
            return entry.model;
    return "Unknown";
}

unsigned char* lmGrabber::captureFrame() { return impl->captureFrame(); }
void lmGrabber::captureFrameRaw(unsigned char* buffer) { impl->captureFrameRaw(buffer); }
unsigned lmGrabber::getRawBufferSize() const { return impl->getRawBufferSize(); }
void lmGrabber::convertRawToFrame(const unsigned char* raw, unsigned char* destination)
{
    impl->convertRawToFrame(raw, destination);
}
unsigned char* lmGrabber::getFrameData() const { return impl->getFrameBuffer(); }
unsigned lmGrabber::getFrameSize() const { return impl->getFrameBufferSize(); }

// Width and height come from the last allocated frame buffer; a and b are always 1.
void lmGrabber::getFrameFormat(int& width, int& height, unsigned short& a, unsigned short& b) const
{
    width = impl->params().width;
    height = impl->params().height;
    a = 1;
    b = 1;
}

// Arms the next delivered frame into buffer and assumes it holds the full raw size; the overload
// below lets the caller bound the copy instead.
void lmGrabber::captureNextAsyncFrameRaw(unsigned char* buffer, BaseLibrary::Event& event)
{
    impl->armSnapshot(buffer, impl->getRawBufferSize(), event);
}

void lmGrabber::captureNextAsyncFrameRaw(unsigned char* buffer, unsigned bufferSize, BaseLibrary::Event& event)
{
    impl->armSnapshot(buffer, bufferSize, event);
}

bool lmGrabber::waitFlashInterval() { return impl->waitFlashInterval(); }
const std::vector<float>& lmGrabber::getFrameRates() { return impl->getFrameRates(); }
void lmGrabber::onShotAutoWhiteBalance() { impl->onShotAutoWhiteBalance(); }
niBayerConversions::BayerTileFormat lmGrabber::getBayerTileFormat() { return impl->getBayerTileFormat(); }
// The text is the SDK camera number the implementation was opened with.
std::string lmGrabber::getSerialNumber() const { return std::to_string(impl->getCameraNumber()); }

const lmGrabber::lmParameters& lmGrabber::getParameters() const { return impl->params(); }

// A change of rgb cannot be applied in place because the two implementation types differ. The
// camera is detached and wrapped in a new implementation built directly from p; any other change
// goes to the current implementation.
void lmGrabber::setParameters(const lmParameters& p)
{
    if (p.rgb == impl->params().rgb) {
        impl->setParameters(p);
        return;
    }
    const int number = impl->getCameraNumber();
    LucamHandle handle = impl->releaseCamera();  // fails, keeping the camera, while the SDK still calls it back
    // The unique_ptr holds the new object until it is installed, so a throw before release
    // destroys it together with the camera it took over.
    std::unique_ptr<lmGrabberImpl> rebuilt;
    if (p.rgb)
        rebuilt = std::make_unique<lmGrabberImplFastSnapshotRGB>(handle, number, p);
    else
        rebuilt = std::make_unique<lmGrabberImplFastSnapshot>(handle, number, p);
    // Copies the flash gate's timing so the minimum interval since the last flash still holds
    // across the swap.
    rebuilt->getFlashGate().continueFrom(impl->getFlashGate());
    // The old implementation no longer holds a handle, so deleting it does not close the camera.
    delete impl;
    impl = rebuilt.release();
}

// These two flags live only in the parameters; nothing is sent to the camera when they change.
void lmGrabber::setAutoWhiteBalance(bool on) { impl->params().autoWhiteBalance = on; }
bool lmGrabber::isAutoWhiteBalance() const { return impl->params().autoWhiteBalance; }
void lmGrabber::setTuneAutoExposureOnStart(bool on) { impl->params().tuneAutoExposureOnStart = on; }
bool lmGrabber::isTuneAutoExposureOnStart() const { return impl->params().tuneAutoExposureOnStart; }

// Setters go through the implementation, which also updates its parameters; getters read those
// parameters, not the camera.
void lmGrabber::setShutterSpeed(float value) { impl->setShutterSpeed(value); }
float lmGrabber::getShutterSpeed() const { return impl->params().shutterSpeed; }
void lmGrabber::setGain(float value) { impl->setGain(value); }
float lmGrabber::getGain() const { return impl->params().gain; }
void lmGrabber::setGainR(float value) { impl->setGainR(value); }
float lmGrabber::getGainR() const { return impl->params().gainR; }
void lmGrabber::setGainB(float value) { impl->setGainB(value); }
float lmGrabber::getGainB() const { return impl->params().gainB; }
void lmGrabber::setGainG1(float value) { impl->setGainG1(value); }
float lmGrabber::getGainG1() const { return impl->params().gainG1; }
void lmGrabber::setGainG2(float value) { impl->setGainG2(value); }
float lmGrabber::getGainG2() const { return impl->params().gainG2; }
void lmGrabber::setLum(float value) { impl->setLum(value); }
float lmGrabber::getLum() const { return impl->params().lum; }
void lmGrabber::setDepthBits(eDepth depth) { impl->setDepthBits(depth); }
lmGrabber::eDepth lmGrabber::getDepthBits() const { return impl->params().depth; }
void lmGrabber::setClockSpeed(float value) { impl->setClockSpeed(value); }
float lmGrabber::getClockSpeed() const { return impl->params().clockSpeed; }
void lmGrabber::setStrobeDelay(float value) { impl->setStrobeDelay(value); }
float lmGrabber::getStrobeDelay() const { return impl->params().strobeDelay; }
void lmGrabber::setExposureDelay(float value) { impl->setExposureDelay(value); }
float lmGrabber::getExposureDelay() const { return impl->params().exposureDelay; }
void lmGrabber::setAutoExposure(bool on) { impl->setAutoExposure(on); }
bool lmGrabber::isAutoExposure() const { return impl->params().shutterSpeedAuto; }
void lmGrabber::setAutoGain(bool on) { impl->setAutoGain(on); }
bool lmGrabber::isAutoGain() const { return impl->params().autoGain; }
void lmGrabber::setAutoExposurePriority(bool on) { impl->setAutoExposurePriority(on); }
bool lmGrabber::isAutoExposurePriority() const { return impl->params().autoExposurePriority; }
void lmGrabber::setStrobeLength(float value) { impl->setStrobeLength(value); }
float lmGrabber::getStrobeLength() const { return impl->params().strobeLength; }
void lmGrabber::setStrobeEnable(bool on) { impl->setStrobeEnable(on); }
bool lmGrabber::getStrobeEnable() const { return impl->params().strobeEnable; }
void lmGrabber::setUseHwTrigger(bool on) { impl->setUseHwTrigger(on); }
bool lmGrabber::getUseHwTrigger() const { return impl->params().useHwTrigger; }
void lmGrabber::setHue(int value) { impl->setHue(value); }
int lmGrabber::getHue() const { return impl->params().hue; }
void lmGrabber::setSaturation(float value) { impl->setSaturation(value); }
float lmGrabber::getSaturation() const { return impl->params().saturation; }
void lmGrabber::setGamma(float value) { impl->setGamma(value); }
float lmGrabber::getGamma() const { return impl->params().gamma; }
void lmGrabber::setContrast(float value) { impl->setContrast(value); }
float lmGrabber::getContrast() const { return impl->params().contrast; }
void lmGrabber::setBrightness(float value) { impl->setBrightness(value); }
float lmGrabber::getBrightness() const { return impl->params().brightness; }
void lmGrabber::setWhiteBalanceCorr(eWhiteBalanceCorrection value) { impl->setWhiteBalanceCorr(value); }
lmGrabber::eWhiteBalanceCorrection lmGrabber::getWhiteBalanceCorr() const { return impl->params().whiteBalanceCorr; }
void lmGrabber::setDemosaicMethod(eDemosaicMethod value) { impl->setDemosaicMethod(value); }
lmGrabber::eDemosaicMethod lmGrabber::getDemosaicMethod() const { return impl->params().demosaicMethod; }
void lmGrabber::setColorCorrMatrix(const float* matrix) { impl->setColorCorrMatrix(matrix); }
void lmGrabber::getColorCorrMatrix(float* matrix) const { impl->getColorCorrMatrix(matrix); }
void lmGrabber::setDigitalGain(float value) { impl->setDigitalGain(value); }
float lmGrabber::getDigitalGain() const { return impl->params().digitalGain; }
void lmGrabber::setDigitalWbU(float value) { impl->setDigitalWbU(value); }
float lmGrabber::getDigitalWbU() const { return impl->params().digitalWbU; }
void lmGrabber::setDigitalWbV(float value) { impl->setDigitalWbV(value); }
float lmGrabber::getDigitalWbV() const { return impl->params().digitalWbV; }

// Only the low four bits of each mask are kept, both when reading and when writing.
void lmGrabber::readGpio(unsigned char& outputs, unsigned char& inputs)
{
    checkLucam(LucamGpioRead(impl->getCameraHandle(), &outputs, &inputs));
    outputs &= 0x0F;
    inputs &= 0x0F;
}

void lmGrabber::writeGpio(unsigned char outputs)
{
    checkLucam(LucamGpioWrite(impl->getCameraHandle(), outputs & 0x0F));
}

void lmGrabber::configureGpio(unsigned char directions)
{
    checkLucam(LucamGpioConfigure(impl->getCameraHandle(), directions & 0x0F));
}

void lmGrabber::selectGpio(unsigned char selection)
{
    checkLucam(LucamGpoSelect(impl->getCameraHandle(), selection & 0x0F));
}

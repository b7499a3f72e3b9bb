// The cw exports of the Lumenera library over lmGrabber objects, and the global map from handle to record.
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "capture/CameraConfig.h"
#include "capture/CameraRecord.h"
#include "capture/CaptureErrors.h"
#include "capture/cwErrorTexts.h"
#include "capture/cwInterface.h"
#include "capture/lmgrabber/lmCameraRecord.h"
#include "capture/lmgrabber/lmGrabberImpl.h"
#include "capture/lmgrabber/lmParameterTree.h"
#include "capture/lmgrabber/lmSettingsConversion.h"

// Reaches the camera's impl through its impl member; the exports below need it to disarm a frame,
// begin or end a flash take and read the SDK handle.
struct lmGrabberAccess {
    static lmGrabberImpl& impl(lmGrabber& camera) { return *camera.impl; }
};

namespace {

using capture::LookupForm;
using Image = niTypes::niImage<unsigned char>;

// The kind name handed to mainCameraConfig and readTextureCameraConfig to pick this library's
// sections of the configuration.
const std::string sectionKind = "Lumenera";
const char* const emptyTextureText = "cwGetFrameTexture: captured texture is empty. May be already moved?";

// The global map from handle to record; every export finds its cameras here, and cwInitialize and
// cwDeinitialize add and remove entries.
lmCameraMap cameraMap;

// Releases every camera the library still holds when it is unloaded.
struct LibraryState {
    // A namespace-scope object is destroyed when the library is unloaded, so its destructor clears
    // whatever records cwDeinitialize left.
    ~LibraryState() { capture::clearCameraRecords(cameraMap); }
} libraryState;

// The form and the export's name go to lookupCameraRecord, which uses them when the handle is not
// found.
lmCameraRecord& lookup(cwHandle handle, LookupForm form, const char* name)
{
    return capture::lookupCameraRecord(cameraMap, handle, form, name);
}

// The main camera of the handle's record, looked up with the ErrorAt form.
lmGrabber& mainCamera(cwHandle handle, const char* name)
{
    return *lookup(handle, LookupForm::ErrorAt, name).mainCamera;
}

// Unlike mainCamera, this also raises the not-initialised error, with the export's name, when the
// record has no texture camera.
lmGrabber& textureCamera(cwHandle handle, const char* name)
{
    lmCameraRecord& record = lookup(handle, LookupForm::ErrorAt, name);
    if (!record.textureCamera)
        capture::throwNotInitialized(LookupForm::ErrorAt, name);
    return *record.textureCamera;
}

// Bytes per pixel of a camera's raw frame.
int rawBytesPerPixel(const lmGrabber& camera)
{
    // Only depth16 takes two bytes a sample; every other depth takes one.
    return camera.getDepthBits() == lmGrabber::depth16 ? 2 : 1;
}

// Runs step; a std::exception becomes capture::NotInitialized carrying its text.
template <class Step>
void guarded(Step step)
{
    // Only std::exception and its kinds are turned into NotInitialized; anything else passes
    // through unchanged.
    try {
        step();
    } catch (const std::exception& e) {
        throw capture::NotInitialized(e.what());
    }
}

// channels counts bytes, not samples: a 16-bit colour camera 1280 wide gives 3 * 2 = 6 channels
// and a step of 6 * 1280 = 7680.
void setFormat(niTypes::niImageHeader& format, const lmGrabber::lmParameters& p, int channels)
{
    format.width = p.width;
    format.height = p.height;
    format.channels = channels * (p.depth == lmGrabber::depth16 ? 2 : 1);
    format.step = format.channels * format.width;
    format.format = 0;
}

// The record's layout of a camera's frames, brought to what the camera delivers now: a host may have changed
// its depth or colour through the camera object since initialisation.
const niTypes::niImageHeader& currentFormat(niTypes::niImageHeader& format, const lmGrabber& camera)
{
    // The record's header is rewritten in place on each call, and the returned reference is that
    // record field.
    const lmGrabber::lmParameters& p = camera.getParameters();
    setFormat(format, p, p.rgb ? 3 : 1);
    return format;
}

// Whether a raw frame (one sample a pixel) was taken in the camera's present layout.
bool rawLayoutMatches(const Image& raw, const lmGrabber& camera)
{
    // A raw frame has one sample a pixel, so its channels must equal the bytes a sample: 1, or 2
    // at depth16.
    const lmGrabber::lmParameters& p = camera.getParameters();
    return raw.width == p.width && raw.height == p.height && raw.channels == rawBytesPerPixel(camera);
}

// The samples of a host's raw frame with its rows packed back to back, as the camera converts them: the frame's
// own buffer when its rows are packed already (a step of 0 means packed rows), else a copy in packed that reads
// each row at the frame's step.
const unsigned char* packedRows(const Image& raw, std::size_t minimumSize, std::vector<unsigned char>& packed)
{
    // row is the bytes of one packed row: width 100 at two bytes a sample gives 200.
    const std::size_t row = std::size_t(raw.width) * std::size_t(raw.channels);
    const std::size_t rows = std::size_t(raw.height);
    if (raw.step == 0 || std::size_t(raw.step) == row)
        return raw.data;
    if (raw.step < 0)
        throw std::invalid_argument("cwConvertTextureRawToRgb: raw frame with a negative row step");
    if (std::size_t(raw.step) < row)
        throw std::invalid_argument("cwConvertTextureRawToRgb: raw frame row step shorter than a row");
    // The last row must end inside the buffer: 3 rows at a step of 256 with 200-byte rows need 256
    // * 2 + 200 = 712 bytes.
    if (std::size_t(raw.step) * (rows - 1) + row > static_cast<std::size_t>(raw.dataSize))
        throw std::invalid_argument("cwConvertTextureRawToRgb: raw frame rows outside its buffer");
    // The copy is zero-filled to at least minimumSize, the camera's raw buffer size, so the
    // conversion always finds that many bytes.
    packed.assign(row * rows < minimumSize ? minimumSize : row * rows, 0);
    for (std::size_t y = 0; y < rows; ++y)
        std::memcpy(packed.data() + y * row, raw.data + y * std::size_t(raw.step), row);
    return packed.data();
}

// The order matters: the strobe-off set is the camera's state before the configuration; the
// strobe-on set is the configuration with the strobe on. The main camera then gets the
// configuration and is read back, and the texture camera is set up last.
void initializeRecord(lmCameraRecord& record, const niTypes::niPtree* config,
                      const capture::TextureCameraConfig& texture, CameraSettings* mainSettings,
                      CameraSettings* textureSettings, bool useTexture)
{
    lmGrabber& main = *record.mainCamera;
    lmGrabber::lmParameters working = main.getParameters();
    // Copied before the configuration is loaded, so the off set keeps the camera's earlier values
    // except the ones overwritten below.
    record.strobeOffParameters = working;
    // Any std::exception while reading the configuration becomes NotInitialized, and cwInitialize
    // then erases the half-made record.
    guarded([&] {
        // A null configuration fails here, inside guarded, so it is reported the same way as a bad
        // section.
        if (!config)
            throw std::runtime_error("no configuration");
        const niTypes::niPtree& section = capture::mainCameraConfig(*config, sectionKind);
        lmgrabber::loadParametersFromTree(working, section);
        capture::readMirrorFlags(section, record.mirrorX, record.mirrorY);
        record.strobeOnParameters = working;
        record.strobeOnParameters.strobeEnable = true;
        record.strobeOffParameters.strobeEnable = false;
        record.strobeOffParameters.depth = working.depth;  // both strobe sets give the host one frame layout
    });

    // The strobe-off set works without flash: a long automatic exposure and a moderate gain.
    lmGrabber::lmParameters& off = record.strobeOffParameters;
    const lmGrabber::lmParameters& on = record.strobeOnParameters;
    // 60 and 6 are checked against the off set's shutter and gain ranges before they are assigned
    // below.
    capture::checkPropertyRange(60.0f, off.minShutterSpeed, off.maxShutterSpeed);
    capture::checkPropertyRange(6.0f, off.minGain, off.maxGain);
    off.shutterSpeed = 60.0f;
    off.shutterSpeedAuto = true;
    off.gain = 6.0f;
    // The off set takes its delays and trigger timeout from the on set, so switching strobe sets
    // leaves the trigger timing unchanged.
    off.strobeDelay = on.strobeDelay;
    off.exposureDelay = on.exposureDelay;
    off.triggerTimeout = on.triggerTimeout;

    // The camera is read back after setParameters, so everything below uses the values the camera
    // accepted, not the ones requested.
    main.setParameters(working);
    working = main.getParameters();
    const bool colour = working.rgb;
    if (mainSettings) {
        mainSettings->width = working.width;
        mainSettings->height = working.height;
        // The sizes and channels come from the camera's read-back, the other settings from the
        // strobe-on set.
        lmgrabber::settingsFromParameters(record.strobeOnParameters, *mainSettings);
        mainSettings->channels = colour ? 3 : 1;
    }
    // When the camera delivers colour, both strobe sets are marked colour, so that applying either
    // one later keeps colour frames.
    if (colour) {
        record.strobeOnParameters.rgb = true;
        record.strobeOffParameters.rgb = true;
    }
    setFormat(record.mainFormat, working, colour ? 3 : 1);

    // The texture camera is configured only when the record has one, mainSettings asked for it and
    // the configuration has a texture section; otherwise textureFormat is left unset here.
    if (!record.textureCamera || !useTexture || !texture.section)
        return;
    lmGrabber& camera = *record.textureCamera;
    working = camera.getParameters();
    guarded([&] {
        lmgrabber::loadParametersFromTree(working, *texture.section);
        working.useHwTrigger = true;  // the texture camera always waits for the hardware trigger
        capture::readMirrorFlags(*texture.section, record.textureMirrorX, record.textureMirrorY);
    });
    camera.setParameters(working);
    working = camera.getParameters();
    // The texture settings are reported from what the camera accepted after setParameters.
    if (textureSettings) {
        lmgrabber::settingsFromParameters(working, *textureSettings);
        textureSettings->width = working.width;
        textureSettings->height = working.height;
        textureSettings->channels = working.rgb ? 3 : 1;
    }
    setFormat(record.textureFormat, working, working.rgb ? 3 : 1);
}

// Applies one of the record's strobe sets. The camera keeps its pixel depth: the host's frame layout stays.
void applyStrobeSet(lmGrabber& camera, lmGrabber::lmParameters& set)
{
    // The set is changed in place: the stored strobe set takes the camera's present depth, so a
    // depth chosen by a host survives a strobe switch.
    set.depth = camera.getDepthBits();
    camera.setParameters(set);
}

// Turns a frame of grey samples (bytes each), packed at the start of rgb's buffer, into the three channels.
void spreadGreyToRgb(Image& rgb, int bytes)
{
    // For one-byte samples, sample i moves to 3i, 3i+1 and 3i+2. Since 3i is never below i,
    // walking down from the last sample writes only over samples already read. The buffer must
    // hold 3 * samples * bytes, and bytes is at most 2, the size of sample.
    const std::size_t samples = std::size_t(rgb.width) * std::size_t(rgb.height);
    const std::size_t size = static_cast<std::size_t>(bytes);
    unsigned char sample[2];
    for (std::size_t i = samples; i-- > 0;) {  // from the end: a sample is read before its place is written
        std::memcpy(sample, rgb.data + i * size, size);
        for (std::size_t c = 0; c < 3; ++c)
            std::memcpy(rgb.data + (3 * i + c) * size, sample, size);
    }
}

// Lays frame out for one raw frame of camera (reusing its buffer when the size stays) and arms the camera's
// snapshot callback to fill it and then set ready.
void armFrame(lmGrabber& camera, const niTypes::niImageHeader& format, int bayerFormat, Image& frame,
              BaseLibrary::Event& ready)
{
    // The size is checked before anything is disarmed, so a bad layout leaves the camera's earlier
    // arming as it was.
    if (format.width <= 0 || format.height <= 0)
        throw std::invalid_argument("niImage::create - invalid image size");
    lmGrabberImpl& impl = lmGrabberAccess::impl(camera);
    impl.disarm();  // the buffer may be replaced below: no frame may be copied into the old one
    const int bytes = rawBytesPerPixel(camera);
    // One byte or two a pixel, with packed rows: 640 pixels at depth16 give a step of 1280. The
    // Bayer code goes into the frame's format, which takeArmedFrame reuses when it re-creates the
    // frame.
    frame.create(format.width, format.height, bytes, format.width * bytes, bayerFormat);
    // Reset before arming, so that a signal left from an earlier frame is not taken as this one.
    ready.reset();
    camera.captureNextAsyncFrameRaw(frame.data, static_cast<unsigned>(frame.dataSize), ready);
}

// Without the hardware trigger no pulse fills an armed frame: the camera takes it now, unless it was taken or came
// already (one capture is one take). A frame armed before the camera's layout changed is taken in the new layout.
void takeArmedFrame(lmGrabber& camera, Image& frame, BaseLibrary::Event& ready)
{
    // Nothing is done when no frame was armed, or when ready is already set because the frame came
    // or was taken.
    if (!frame.data || ready.poll())
        return;
    lmGrabberImpl& impl = lmGrabberAccess::impl(camera);
    // A frame armed in an older layout is re-created in the camera's present one before the take.
    if (!rawLayoutMatches(frame, camera)) {
        impl.disarm();  // the old buffer goes
        const lmGrabber::lmParameters& p = camera.getParameters();
        const int bytes = rawBytesPerPixel(camera);
        frame.create(p.width, p.height, bytes, p.width * bytes, frame.format);
    }
    // The take goes into its own buffer of the raw size, so it does not depend on the armed
    // frame's size.
    std::vector<unsigned char> taken(camera.getRawBufferSize());
    camera.captureFrameRaw(taken.data());  // the armed take's flash; the SDK's callback may copy it there too
    // Disarmed after the take, so no later callback can write into the frame while it is copied
    // and handed on.
    impl.disarm();
    // When the callback already delivered the frame, that copy stays. A frame smaller than the
    // take is not filled and ready stays unset, so the caller's wait times out.
    if (ready.poll() || static_cast<std::size_t>(frame.dataSize) < taken.size())
        return;
    std::memcpy(frame.data, taken.data(), taken.size());
    ready.set();
}

// The raw frame of the texture camera's last capture, once it is there, in the layout it was taken in. Without the
// hardware trigger the camera takes it first, unless an earlier fetch of the same capture did.
Image& capturedTexture(lmCameraRecord& record, lmGrabber& texture)
{
    // With the hardware trigger no take is made here, and the frame comes only from the trigger.
    if (!texture.getUseHwTrigger())
        takeArmedFrame(texture, record.textureFrame, record.textureFrameReady);
    // When the frame does not come within 100, the flash take begun by cwCapture is ended before
    // the timeout is raised.
    if (!record.textureFrameReady.timedWait(100)) {
        lmGrabberAccess::impl(texture).endFlashTake();
        throw capture::FrameTextureCaptureTimeout(nullptr);
    }
    // The event can be set while the frame holds no data; that is reported with emptyTextureText
    // rather than returning an empty image.
    if (!record.textureFrame.data)
        throw std::runtime_error(emptyTextureText);
    return record.textureFrame;
}

// The Bayer code of the texture camera's raw frames, from its colour format.
int textureBayerCode(lmGrabber& camera)
{
    // The camera's property 80 is read. 8, 9 and 10 give 6, 7 and 8, and a failed read or any
    // other value gives 1.
    float value = 0;
    int32_t flags = 0;
    if (!LucamGetProperty(lmGrabberAccess::impl(camera).getCameraHandle(), 80, &value, &flags))
        return 1;
    if (value == 8.0f)
        return 6;
    if (value == 9.0f)
        return 7;
    if (value == 10.0f)
        return 8;
    return 1;
}

// The image over the camera's own frame buffer; its layout must hold no more than that buffer.
void frameOverCamera(const niTypes::niImageHeader& format, lmGrabber& camera, unsigned char* data, Image& out)
{
    // The product is taken in long long, so a large layout cannot overflow: 1280 x 960 colour at
    // one byte needs 3840 * 960 = 3686400 bytes of the camera's frame.
    if (static_cast<long long>(format.step) * format.height > static_cast<long long>(camera.getFrameSize()))
        throw std::runtime_error("frame layout larger than the camera's frame");
    niTypes::createImageFromFormat(format, data, out);
}

// NaN, infinities and magnitudes above 2e9 are refused, so the cast stays inside int's range. The
// error carries the camera's hue range, and a valid value is truncated toward zero: 12.7 gives 12.
int hueOf(float value, const lmGrabber& camera)
{
    if (!std::isfinite(value) || std::fabs(value) > 2.0e9f) {
        const lmGrabber::lmParameters& p = camera.getParameters();
        throw capture::InvalidProperty(value, static_cast<float>(p.minHue), static_cast<float>(p.maxHue));
    }
    return static_cast<int>(value);
}

// Only 1 to 5 pass; every other value, such as 0, 7 or -1, becomes 0, both when set and when read.
int correctionOf(int value)
{
    return value >= 1 && value <= 5 ? value : 0;
}

}  // namespace

// Life cycle

CW_API cwHandle cwInitialize(const char* cameraId, void* /*unused1*/, const niTypes::niPtree* config,
                             CameraSettings* mainSettings, CameraSettings* textureSettings, void* /*unused2*/)
{
    // A null id is taken as an empty string.
    const std::string id = cameraId ? cameraId : "";
    const capture::TextureCameraConfig texture = capture::readTextureCameraConfig(config, sectionKind);
    // A record already open for the same id is erased first, so one id has at most one record.
    const auto previous = capture::findCameraRecordById(cameraMap, id);
    if (previous != cameraMap.end())
        capture::eraseCameraRecord(cameraMap, previous->first);

    // A texture camera is made only when mainSettings asks for one.
    const bool useTexture = mainSettings && mainSettings->useTextureCamera;
    // The main camera is opened by its id and the texture camera by its serial with "#" before it;
    // both are made without the second flag.
    lmCameraRecord& record = capture::createCameraRecord(
        cameraMap, id, texture.id, useTexture, [](const std::string& name) { return new lmGrabber(name, false); },
        [](const std::string& serial) { return new lmGrabber("#" + serial, false); });
    // The handle is made from the main camera's pointer; cwGetDeviceInterface turns it back into a
    // pointer.
    const cwHandle handle = capture::handleOf(record.mainCamera);
    // The handle is worked out before initialisation, so a failure can still erase the record by
    // it.
    try {
        initializeRecord(record, config, texture, mainSettings, textureSettings, useTexture);
    } catch (...) {
        capture::eraseCameraRecord(cameraMap, handle);  // a failed initialisation leaves no record
        throw;
    }
    return handle;
}

CW_API void cwInitialize_many_pg_grabbers(std::vector<CameraSettings>*, std::vector<cwHandle>*,
                                          const niTypes::niPtree*)
{
}

CW_API void cwDeinitialize(cwHandle handle)
{
    // A handle of 0 releases every record; any other handle only its own.
    if (handle == 0)
        capture::clearCameraRecords(cameraMap);
    else
        capture::eraseCameraRecord(cameraMap, handle);
}

// Starting and stopping do nothing here and report false.
CW_API bool cwStart(cwHandle) { return false; }
CW_API bool cwStop(cwHandle) { return false; }

// Enumeration and objects

CW_API int cwAvailableCameras(std::vector<std::string>* names, const std::wstring* /*option*/)
{
    // The names are collected into a local list and swapped in only on success; a failure clears
    // names before the exception passes on.
    std::vector<std::string> found;
    try {
        lmGrabber::enumerateCameras(found);
    } catch (...) {
        names->clear();
        throw;
    }
    names->swap(found);
    return static_cast<int>(names->size());
}

CW_API void cwForceIpForGigECameras() {}

// The handle itself is returned as a pointer.
CW_API void* cwGetDeviceInterface(cwHandle handle)
{
    return reinterpret_cast<void*>(handle);
}

CW_API void* cwGetTextureDeviceInterface(cwHandle handle)
{
    // Unlike the other exports, an unknown handle gives null here rather than an error.
    const auto it = cameraMap.find(handle);
    return it == cameraMap.end() ? nullptr : it->second.textureCamera;
}

CW_API bool cwIsComposite(cwHandle handle)
{
    // A record counts as composite exactly when it has a texture camera.
    return lookup(handle, LookupForm::Short, "cwIsComposite").textureCamera != nullptr;
}

// Frames

CW_API void cwCapture(cwHandle handle, bool captureMain, bool captureTexture)
{
    // captureMain decides cwGetFrame's path: it turns the hardware trigger on and arms a frame for
    // it, or turns it off so cwGetFrame takes a frame at once.
    lmCameraRecord& record = lookup(handle, LookupForm::Short, "cwCapture");
    lmGrabber& main = *record.mainCamera;
    if (captureMain) {
        if (record.mainFormat.width <= 0 || record.mainFormat.height <= 0)
            throw std::invalid_argument("niImage::create - invalid image size");
        main.setUseHwTrigger(true);
        armFrame(main, currentFormat(record.mainFormat, main), 1, record.mainFrame, record.mainFrameReady);
    } else {
        main.setUseHwTrigger(false);
    }
    if (captureTexture) {
        if (!record.textureCamera)
            throw std::runtime_error(capture::textureCameraNotInitializedText);
        lmGrabber& texture = *record.textureCamera;
        // The flash take is begun before the frame is armed; when that fails nothing is armed and
        // the capture fails.
        if (!lmGrabberAccess::impl(texture).beginFlashTake())
            throw std::runtime_error("cwGetFrameTexture: error at control flash strobe interval!");
        // The texture frame is armed in the camera's present layout with its Bayer code; the main
        // frame uses code 1.
        armFrame(texture, currentFormat(record.textureFormat, texture), textureBayerCode(texture),
                 record.textureFrame, record.textureFrameReady);
    }
}

CW_API void cwGetFrame(cwHandle handle, Image* out)
{
    lmCameraRecord& record = lookup(handle, LookupForm::Short, "cwGetFrame");
    lmGrabber& main = *record.mainCamera;
    // The hardware trigger setting, chosen by cwCapture or by the HwTrigger export, decides
    // between the armed frame and a direct take.
    if (main.getUseHwTrigger()) {
        // Waits up to 300 for the armed frame; the timeout is a FrameCaptureTimeout.
        if (!record.mainFrameReady.timedWait(300))
            throw capture::FrameCaptureTimeout();
        niTypes::moveFrom(*out, record.mainFrame);  // the raw frame, in the layout it was armed with
    } else {
        // The image is laid over the camera's own buffer, checked by frameOverCamera against the
        // camera's frame size.
        unsigned char* data = main.captureFrame();
        frameOverCamera(currentFormat(record.mainFormat, main), main, data, *out);
        if (main.getParameters().rgb)
            out->mirror(0);  // a colour frame, 8 or 16 bits a sample, comes upside down
    }
    // The configured mirror flags are applied last, on both paths.
    capture::applyMirrorFlags(*out, record.mirrorX, record.mirrorY);
}

CW_API void cwGetFrameTexture(cwHandle handle, Image* out)
{
    lmCameraRecord& record = lookup(handle, LookupForm::Texture, "cwGetFrameTexture");
    lmGrabber& texture = *record.textureCamera;
    try {
        if (texture.getUseHwTrigger() || record.textureFrame.data) {  // a capture's frame
            const Image& raw = capturedTexture(record, texture);
            // The capture must still be in the camera's present layout and large enough, and the
            // output must hold a full converted frame, before convertRawToFrame is called.
            if (!rawLayoutMatches(raw, texture))
                throw std::runtime_error("cwGetFrameTexture: the camera's frame layout changed since the capture");
            if (static_cast<unsigned>(raw.dataSize) < texture.getRawBufferSize())
                throw std::runtime_error("raw texture frame smaller than the camera's frame");
            niTypes::createImageFromFormat(currentFormat(record.textureFormat, texture), nullptr, *out);
            if (static_cast<unsigned>(out->dataSize) < texture.getFrameSize())
                throw std::runtime_error("frame layout smaller than the camera's frame");
            texture.convertRawToFrame(raw.data, out->data);
        } else {
            unsigned char* data = texture.captureFrame();
            frameOverCamera(currentFormat(record.textureFormat, texture), texture, data, *out);
        }
    } catch (const capture::FrameCaptureTimeout& e) {
        throw capture::FrameTextureCaptureTimeout(e.what());
    }
    capture::applyMirrorFlags(*out, record.textureMirrorX, record.textureMirrorY);
}

CW_API void cwGetRawFrameTexture(cwHandle handle, Image* out)
{
    lmCameraRecord& record = lookup(handle, LookupForm::Texture, "cwGetRawFrameTexture");
    // The raw frame is moved out in the layout it was taken in, with no conversion and no
    // mirroring.
    niTypes::moveFrom(*out, capturedTexture(record, *record.textureCamera));
}

CW_API void cwConvertTextureRawToRgb(cwHandle handle, const Image* raw, Image* rgb)
{
    lmCameraRecord& record = lookup(handle, LookupForm::Texture, "cwConvertTextureRawToRgb");
    lmGrabber& texture = *record.textureCamera;
    // Negative sizes are refused before they are cast to unsigned in the checks below.
    if (raw && (raw->dataSize < 0 || raw->width < 0 || raw->height < 0))
        throw std::invalid_argument("cwConvertTextureRawToRgb: raw frame with a negative size");
    if (!raw || !raw->data || static_cast<unsigned>(raw->dataSize) < texture.getRawBufferSize())
        throw std::invalid_argument("cwConvertTextureRawToRgb: raw frame smaller than the camera's frame");
    if (!rawLayoutMatches(*raw, texture))
        throw std::invalid_argument("cwConvertTextureRawToRgb: raw frame not in the camera's frame layout");
    const int bytes = rawBytesPerPixel(texture);
    const niTypes::niImageHeader& format = currentFormat(record.textureFormat, texture);
    Image converted;  // raw and rgb may be one image: it is replaced only once the conversion is done
    // The output has three samples a pixel at the camera's depth, with packed rows.
    converted.create(format.width, format.height, 3 * bytes, 3 * format.width * bytes, 2);  // 16-bit: 6 bytes
    if (static_cast<unsigned>(converted.dataSize) < texture.getFrameSize())
        throw std::invalid_argument("cwConvertTextureRawToRgb: frame layout smaller than the camera's frame");
    std::vector<unsigned char> packed;  // a host may keep its images with padded rows
    // packedRows passes the host's own buffer when its rows are already packed, and a packed copy
    // otherwise.
    texture.convertRawToFrame(packedRows(*raw, texture.getRawBufferSize(), packed), converted.data);
    if (!texture.getParameters().rgb)
        spreadGreyToRgb(converted, bytes);  // a monochrome camera's frame is copied, not converted
    // The rotation and mirroring are done on the new image before it replaces rgb.
    converted.rotate();
    converted.mirror(1);
    *rgb = std::move(converted);
}

CW_API int cwGetTextureBayerTileFormat(cwHandle handle)
{
    // Answered by the texture camera; a record without one gives the not-initialised error.
    return textureCamera(handle, "cwGetTextureBayerTileFormat").getBayerTileFormat();
}

// Strobe, trigger and camera control

CW_API void cwEnableStrobe(cwHandle handle)
{
    // When the strobe is already on, nothing changes. Otherwise the present parameters become the
    // off set, so a host's changes made while strobe-off are kept for the next switch back.
    lmCameraRecord& record = lookup(handle, LookupForm::Short, "cwEnableStrobe");
    lmGrabber& main = *record.mainCamera;
    if (main.getStrobeEnable())
        return;
    record.strobeOffParameters = main.getParameters();
    lmGrabber::lmParameters& on = record.strobeOnParameters;
    const lmGrabber::lmParameters& off = record.strobeOffParameters;
    // For colour cameras the colour gains carry over from the off set, so the colour balance stays
    // the same across the switch.
    if (on.rgb) {
        on.gainR = off.gainR;
        on.gainB = off.gainB;
        on.gainG1 = off.gainG1;
        on.gainG2 = off.gainG2;
    }
    applyStrobeSet(main, on);
}

CW_API void cwDisableStrobe(cwHandle handle)
{
    // The mirror of cwEnableStrobe: the present parameters become the on set, the gains carry
    // over, and the off set is applied with its strobe forced off.
    lmCameraRecord& record = lookup(handle, LookupForm::Short, "cwDisableStrobe");
    lmGrabber& main = *record.mainCamera;
    if (!main.getStrobeEnable())
        return;
    record.strobeOnParameters = main.getParameters();
    lmGrabber::lmParameters& off = record.strobeOffParameters;
    const lmGrabber::lmParameters& on = record.strobeOnParameters;
    off.strobeEnable = false;
    if (off.rgb) {
        off.gainR = on.gainR;
        off.gainB = on.gainB;
        off.gainG1 = on.gainG1;
        off.gainG2 = on.gainG2;
    }
    applyStrobeSet(main, off);
}

CW_API void cwEnableTextureFlash(cwHandle handle, bool on)
{
    lmCameraRecord& record = lookup(handle, LookupForm::Short, "cwEnableTextureFlash");
    if (!record.textureCamera)
        throw std::runtime_error(capture::textureCameraNotInitializedText);
    // Only the texture camera's strobeEnable changes; its other parameters are written back as
    // read.
    lmGrabber::lmParameters copy = record.textureCamera->getParameters();
    copy.strobeEnable = on;
    record.textureCamera->setParameters(copy);
}

CW_API void cwSetStrobeDelay(cwHandle handle, float ms) { mainCamera(handle, "cwSetStrobeDelay").setStrobeDelay(ms); }
CW_API float cwGetStrobeDelay(cwHandle handle) { return mainCamera(handle, "cwGetStrobeDelay").getStrobeDelay(); }
CW_API void cwSetStrobeDuration(cwHandle handle, float ms)
{
    mainCamera(handle, "cwSetStrobeDuration").setStrobeLength(ms);
}
CW_API float cwGetStrobeDuration(cwHandle handle)
{
    return mainCamera(handle, "cwGetStrobeDuration").getStrobeLength();
}

// Trigger delay is not supported here and always raises MethodNotSupported.
CW_API void cwSetTriggerDelay(cwHandle, float)
{
    throw capture::MethodNotSupported("lmGrabber", "cwSetTriggerDelay");
}
// Trigger switching and camera power do nothing here.
CW_API void cwTriggerOnOff(cwHandle, bool) {}
CW_API void cwSetCameraPower(cwHandle, bool) {}

CW_API bool cwIsButtonPressed(cwHandle handle)
{
    // readGpio fills both masks; only bit 0 of the inputs is read, so an inputs value of 0x05
    // counts as pressed.
    unsigned char outputs = 0;
    unsigned char inputs = 0;
    mainCamera(handle, "cwIsButtonPressed").readGpio(outputs, inputs);
    return (inputs & 1) != 0;
}

// Image properties: each main form with its texture form.

#define LM_PROPERTY(Export, Type, Setter, Getter)                                                                 \
    CW_API void cwSet##Export(cwHandle handle, Type value) { mainCamera(handle, "cwSet" #Export).Setter(value); } \
    CW_API Type cwGet##Export(cwHandle handle) { return mainCamera(handle, "cwGet" #Export).Getter(); }          \
    CW_API void cwSetTexture##Export(cwHandle handle, Type value)                                                 \
    {                                                                                                             \
        textureCamera(handle, "cwSetTexture" #Export).Setter(value);                                              \
    }                                                                                                             \
    CW_API Type cwGetTexture##Export(cwHandle handle) { return textureCamera(handle, "cwGetTexture" #Export).Getter(); }

// Each line makes four exports: the main set and get through mainCamera, and the texture set and
// get through textureCamera, which fail when the record has no texture camera.
LM_PROPERTY(Gamma, float, setGamma, getGamma)
LM_PROPERTY(Brightness, float, setBrightness, getBrightness)
LM_PROPERTY(Contrast, float, setContrast, getContrast)
LM_PROPERTY(ShutterSpeed, float, setShutterSpeed, getShutterSpeed)
LM_PROPERTY(ShutterSpeedAuto, bool, setAutoExposure, isAutoExposure)
LM_PROPERTY(Gain, float, setGain, getGain)
LM_PROPERTY(GainAuto, bool, setAutoGain, isAutoGain)
LM_PROPERTY(Saturation, float, setSaturation, getSaturation)
LM_PROPERTY(GainR, float, setGainR, getGainR)
LM_PROPERTY(GainB, float, setGainB, getGainB)
LM_PROPERTY(HwTrigger, bool, setUseHwTrigger, getUseHwTrigger)

#undef LM_PROPERTY

namespace {

// Hue is checked and truncated by hueOf before it reaches the camera; reading it gives back the
// camera's integer as a float.
void setHue(lmGrabber& camera, float value) { camera.setHue(hueOf(value, camera)); }
float getHue(const lmGrabber& camera) { return static_cast<float>(camera.getHue()); }

// Both green gains get the same value; the getters read G1 only.
void setGainG(lmGrabber& camera, float value)
{
    camera.setGainG1(value);
    camera.setGainG2(value);
}

// correctionOf runs both ways, so an out-of-range correction is written as 0 and read back as 0.
void setColorCorrection(lmGrabber& camera, int value)
{
    camera.setWhiteBalanceCorr(static_cast<lmGrabber::eWhiteBalanceCorrection>(correctionOf(value)));
}

int getColorCorrection(const lmGrabber& camera)
{
    return correctionOf(static_cast<int>(camera.getWhiteBalanceCorr()));
}

}  // namespace

CW_API void cwSetHue(cwHandle handle, float value) { setHue(mainCamera(handle, "cwSetHue"), value); }
CW_API float cwGetHue(cwHandle handle) { return getHue(mainCamera(handle, "cwGetHue")); }
CW_API void cwSetTextureHue(cwHandle handle, float value) { setHue(textureCamera(handle, "cwSetTextureHue"), value); }
CW_API float cwGetTextureHue(cwHandle handle) { return getHue(textureCamera(handle, "cwGetTextureHue")); }

CW_API void cwSetGainG(cwHandle handle, float value) { setGainG(mainCamera(handle, "cwSetGainG"), value); }
CW_API float cwGetGainG(cwHandle handle) { return mainCamera(handle, "cwGetGainG").getGainG1(); }
CW_API void cwSetTextureGainG(cwHandle handle, float value)
{
    setGainG(textureCamera(handle, "cwSetTextureGainG"), value);
}
CW_API float cwGetTextureGainG(cwHandle handle) { return textureCamera(handle, "cwGetTextureGainG").getGainG1(); }

CW_API void cwSetColorCorrection(cwHandle handle, int value)
{
    setColorCorrection(mainCamera(handle, "cwSetColorCorrection"), value);
}
CW_API int cwGetColorCorrection(cwHandle handle)
{
    return getColorCorrection(mainCamera(handle, "cwGetColorCorrection"));
}
CW_API void cwSetTextureColorCorrection(cwHandle handle, int value)
{
    setColorCorrection(textureCamera(handle, "cwSetTextureColorCorrection"), value);
}
CW_API int cwGetTextureColorCorrection(cwHandle handle)
{
    return getColorCorrection(textureCamera(handle, "cwGetTextureColorCorrection"));
}

// Exposure is unavailable here: all four exposure exports throw PropertyNotAvailable.
CW_API void cwSetExposure(cwHandle, float) { throw capture::PropertyNotAvailable("exposure"); }
CW_API float cwGetExposure(cwHandle) { throw capture::PropertyNotAvailable("exposure"); }
CW_API void cwSetExposureAuto(cwHandle, bool) { throw capture::PropertyNotAvailable("exposure"); }
CW_API bool cwGetExposureAuto(cwHandle) { throw capture::PropertyNotAvailable("exposure"); }

CW_API int cwGetAvailableFrameRates(cwHandle handle, std::vector<float>* rates)
{
    lmGrabber& camera = mainCamera(handle, "cwGetAvailableFrameRates");
    rates->clear();
    *rates = camera.getFrameRates();
    return static_cast<int>(rates->size());
}

// The frame rate is handed to the camera as its clock speed.
CW_API void cwSetFrameRate(cwHandle handle, float rate) { mainCamera(handle, "cwSetFrameRate").setClockSpeed(rate); }

CW_API void cwSetSettings(cwHandle handle, const CameraSettings* settings)
{
    // The camera's present parameters are the base, so parametersFromSettings changes only what it
    // writes from the settings.
    lmGrabber& camera = mainCamera(handle, "cwSetSettings");
    lmGrabber::lmParameters copy = camera.getParameters();
    lmgrabber::parametersFromSettings(*settings, copy);
    camera.setParameters(copy);
}

CW_API void cwGetSettings(cwHandle handle, CameraSettings* settings)
{
    const lmGrabber& camera = mainCamera(handle, "cwGetSettings");
    lmgrabber::settingsFromParameters(camera.getParameters(), *settings);
}

// Both firmware checks report true without touching the strings.
CW_API bool cwCheckFirmware(cwHandle, std::string*, std::string*) { return true; }
CW_API bool cwCheckTextureFirmware(cwHandle, std::string*, std::string*) { return true; }

CW_API std::string cwGetSerialNumber(cwHandle handle)
{
    // The serial number comes from the main camera; the texture form below asks the texture camera
    // and fails when there is none.
    return mainCamera(handle, "cwGetSerialNumber").getSerialNumber();
}

CW_API std::string cwGetTextureSerialNumber(cwHandle handle)
{
    return textureCamera(handle, "cwGetTextureSerialNumber").getSerialNumber();
}

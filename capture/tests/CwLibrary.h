#pragma once
// A camera library as a host binds it: loaded by path with dlopen, its cw functions resolved by name. The host
// links neither the library nor anything of it but the shared capture sources (to catch errors by type).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "capture/cwInterface.h"
#include "tests/support/LibrarySymbol.h"

namespace captest {

class CwLibrary {
public:
    CwLibrary(const char* path, int mode)
    {
        module_ = dlopen(path, RTLD_NOW | mode);
        if (!module_) {
            ADD_FAILURE() << dlerror();
            return;
        }
        resolve(availableCameras, "cwAvailableCameras");
        resolve(initialize, "cwInitialize");
        resolve(deinitialize, "cwDeinitialize");
        resolve(capture, "cwCapture");
        resolve(getFrame, "cwGetFrame");
        resolve(getFrameTexture, "cwGetFrameTexture");
        resolve(getRawFrameTexture, "cwGetRawFrameTexture");
        resolve(convertTextureRawToRgb, "cwConvertTextureRawToRgb");
        resolve(setHwTrigger, "cwSetHwTrigger");
        resolve(setTextureHwTrigger, "cwSetTextureHwTrigger");
        resolve(getTextureDeviceInterface, "cwGetTextureDeviceInterface");
    }
    ~CwLibrary() { close(); }
    CwLibrary(const CwLibrary&) = delete;
    CwLibrary& operator=(const CwLibrary&) = delete;

    // dlclose's result; 0 when nothing is loaded.
    int close()
    {
        void* module = module_;
        module_ = nullptr;
        return module ? dlclose(module) : 0;
    }

    // Whether the library was loaded with every function below.
    bool loaded() const { return module_ && complete_; }

    // cwInitialize with the host's configuration and settings records of its own.
    cwHandle open(const char* cameraId, const niTypes::niPtree& config) const
    {
        CameraSettings main, texture;
        return initialize(cameraId, nullptr, &config, &main, &texture, nullptr);
    }

    decltype(&cwAvailableCameras) availableCameras = nullptr;
    decltype(&cwInitialize) initialize = nullptr;
    decltype(&cwDeinitialize) deinitialize = nullptr;
    decltype(&cwCapture) capture = nullptr;
    decltype(&cwGetFrame) getFrame = nullptr;
    decltype(&cwGetFrameTexture) getFrameTexture = nullptr;
    decltype(&cwGetRawFrameTexture) getRawFrameTexture = nullptr;
    decltype(&cwConvertTextureRawToRgb) convertTextureRawToRgb = nullptr;
    decltype(&cwSetHwTrigger) setHwTrigger = nullptr;
    decltype(&cwSetTextureHwTrigger) setTextureHwTrigger = nullptr;
    decltype(&cwGetTextureDeviceInterface) getTextureDeviceInterface = nullptr;

private:
    template <class Function>
    void resolve(Function& function, const char* name)
    {
        function = ktest::librarySymbol<Function>(module_, name);
        if (!function) {
            ADD_FAILURE() << "no export " << name;
            complete_ = false;
        }
    }

    void* module_ = nullptr;
    bool complete_ = true;
};

}  // namespace captest

// Both camera libraries in a host arranged as kyb is, or as a plug-in host that opens everything with RTLD_GLOBAL:
// it links neither them nor their SDKs (only the shared capture sources, to catch errors by type), loads them by
// path in either order, and closes them without releasing their cameras first. Each close must unload that
// library and its SDK at once, whatever the other does, so nothing a library held outlives it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "capture/CaptureErrors.h"
#include "capture/cwInterface.h"
#include "tests/support/LibrarySymbol.h"

namespace {

using ktest::librarySymbol;

struct LibraryFiles {
    const char* library;
    const char* sdk;
};

const LibraryFiles pgFiles{PGGRABBER_LIBRARY, FLYCAPTURE_LIBRARY};
const LibraryFiles lmFiles{LMGRABBER_LIBRARY, LUCAM_LIBRARY};

// The libraries of both cameras kinds mapped into this process now.
std::set<std::string> mappedLibraries()
{
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);)
        for (const std::string path : {pgFiles.library, pgFiles.sdk, lmFiles.library, lmFiles.sdk})
            if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
                line[line.size() - path.size() - 1] == ' ')
                found.insert(path);
    return found;
}

// A configuration whose gain lies outside the camera's range: cwInitialize throws capture::NotInitialized with
// the range error's text. The host catches it by its type, by its base and as std::exception.
void expectErrorsCaughtByType(decltype(&cwInitialize) initialize, const char* cameraId, const char* gainKey,
                              const std::string& text)
{
    niTypes::niPtree config;
    config.put(gainKey, 1.0e6f);
    CameraSettings main, texture;
    auto call = [&] { initialize(cameraId, nullptr, &config, &main, &texture, nullptr); };
    try {
        call();
        ADD_FAILURE() << cameraId << ": no exception";
    } catch (const capture::NotInitialized& e) {
        EXPECT_EQ(text, e.what());
    }
    try {
        call();
    } catch (const capture::BaseError& e) {
        EXPECT_EQ(text, e.what());
    }
    try {
        call();
    } catch (const std::exception& e) {
        EXPECT_EQ(text, e.what());
    }
}

struct CameraLibrary {
    void* module = nullptr;
    cwHandle camera = 0;
};

struct CameraKind {
    const char* path;
    const char* cameraId;
    const char* section;  // of the host's configuration
    const char* gainRangeError;
};

const CameraKind pgKind{PGGRABBER_LIBRARY, "14070001", "Device.Camera.PgGrabber",
                        "Error at 'Invalid property value 1e+06, available diapason 0..24': daZavizev don't "
                        "initialized."};
const CameraKind lmKind{LMGRABBER_LIBRARY, "Lumenera Lu070 #30001234", "Device.Camera.Lumenera",
                        "Error at 'Invalid property value 1e+06, available diapason 0.25..25': daZavizev don't "
                        "initialized."};

// Opens the library and one camera in it, after a failed initialisation; the camera stays open.
CameraLibrary openWithCamera(const CameraKind& kind, int mode)
{
    const char* const path = kind.path;
    CameraLibrary library;
    library.module = dlopen(path, RTLD_NOW | mode);
    if (!library.module)
        ADD_FAILURE() << dlerror();
    if (!library.module)
        return library;
    const auto available = librarySymbol<decltype(&cwAvailableCameras)>(library.module, "cwAvailableCameras");
    const auto initialize = librarySymbol<decltype(&cwInitialize)>(library.module, "cwInitialize");
    if (!available || !initialize) {
        ADD_FAILURE() << path << ": cw exports missing";
        return library;
    }
    std::vector<std::string> names;
    const std::wstring option;
    try {
        EXPECT_GT(available(&names, &option), 0) << path;
        expectErrorsCaughtByType(initialize, kind.cameraId, (std::string(kind.section) + ".gain").c_str(),
                                 kind.gainRangeError);
        niTypes::niPtree config;
        config.put(std::string(kind.section) + ".gain", 4.0f);
        CameraSettings main, texture;
        library.camera = initialize(kind.cameraId, nullptr, &config, &main, &texture, nullptr);
    } catch (const std::exception& e) {
        ADD_FAILURE() << path << ": " << e.what();
    }
    EXPECT_NE(0, library.camera) << path;
    return library;
}

struct Arrangement {
    const char* name;
    int mode;             // RTLD_LOCAL or RTLD_GLOBAL
    bool pgGrabberFirst;  // loaded first
    bool firstClosedFirst;
};

class CameraLibrariesInAHost : public ::testing::TestWithParam<Arrangement> {};

TEST_P(CameraLibrariesInAHost, EachCloseUnloadsThatLibraryAndItsSdk)
{
    ASSERT_TRUE(mappedLibraries().empty());
    const Arrangement& arrangement = GetParam();
    for (int round = 0; round < 2; ++round) {  // the second finds the cameras the first left open released
        SCOPED_TRACE("round " + std::to_string(round));
        CameraLibrary pg, lm;
        for (bool loadPg : {arrangement.pgGrabberFirst, !arrangement.pgGrabberFirst})
            (loadPg ? pg : lm) = openWithCamera(loadPg ? pgKind : lmKind, arrangement.mode);
        ASSERT_TRUE(pg.module && lm.module);
        EXPECT_EQ(4u, mappedLibraries().size());

        const bool pgClosedFirst = arrangement.pgGrabberFirst == arrangement.firstClosedFirst;
        const CameraLibrary& first = pgClosedFirst ? pg : lm;
        const CameraLibrary& second = pgClosedFirst ? lm : pg;
        const LibraryFiles& firstFiles = pgClosedFirst ? pgFiles : lmFiles;
        const LibraryFiles& secondFiles = pgClosedFirst ? lmFiles : pgFiles;

        EXPECT_EQ(0, dlclose(first.module)) << dlerror();
        const std::set<std::string> left = mappedLibraries();
        EXPECT_EQ(0u, left.count(firstFiles.library)) << firstFiles.library << " stayed in the process";
        EXPECT_EQ(0u, left.count(firstFiles.sdk)) << firstFiles.sdk << " stayed in the process";
        EXPECT_EQ(2u, left.count(secondFiles.library) + left.count(secondFiles.sdk));
        // the other library still serves its camera
        const auto composite = librarySymbol<decltype(&cwIsComposite)>(second.module, "cwIsComposite");
        ASSERT_NE(nullptr, composite);
        EXPECT_FALSE(composite(second.camera));

        EXPECT_EQ(0, dlclose(second.module)) << dlerror();
        std::string names;
        for (const std::string& path : mappedLibraries())
            names += "\n  " + path;
        EXPECT_TRUE(names.empty()) << "still in the process:" << names;
        if (!names.empty())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, CameraLibrariesInAHost,
    ::testing::Values(Arrangement{"LocalPgFirstClosedFirst", RTLD_LOCAL, true, true},
                      Arrangement{"LocalPgFirstClosedLast", RTLD_LOCAL, true, false},
                      Arrangement{"LocalLmFirstClosedFirst", RTLD_LOCAL, false, true},
                      Arrangement{"LocalLmFirstClosedLast", RTLD_LOCAL, false, false},
                      Arrangement{"GlobalPgFirstClosedFirst", RTLD_GLOBAL, true, true},
                      Arrangement{"GlobalPgFirstClosedLast", RTLD_GLOBAL, true, false},
                      Arrangement{"GlobalLmFirstClosedFirst", RTLD_GLOBAL, false, true},
                      Arrangement{"GlobalLmFirstClosedLast", RTLD_GLOBAL, false, false}),
    [](const ::testing::TestParamInfo<Arrangement>& info) { return std::string(info.param.name); });

}  // namespace

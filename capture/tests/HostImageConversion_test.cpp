// The raw-to-RGB conversion of both camera libraries as a host calls it (the library loaded by path, its functions
// resolved by name), with the host's own images: rows padded beyond their pixels, an image over the host's memory,
// the raw frame converted in place, and a conversion that fails.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture/lmgrabber/tests/LumeneraTestCameras.h"
#include "capture/pggrabber/tests/SimCameras.h"
#include "capture/tests/CwLibrary.h"

namespace {

using captest::CwLibrary;
using Image = niTypes::niImage<unsigned char>;

struct CameraKind {
    const char* name;
    const char* path;
    int width, height, bytes, bayerCode;               // the texture camera's raw frames (bytes a sample)
    std::function<cwHandle(CwLibrary&)> openScanner;  // connects a scanner with a colour texture camera
    std::function<void()> failNextConversion;
    std::function<void()> disconnect;
};

cwHandle openLumenera(CwLibrary& library)
{
    lmtest::connectScanner();
    return library.open("Lumenera Lu070 #1001", lmtest::scannerConfig());
}

cwHandle openLumenera16(CwLibrary& library)
{
    lmtest::connectScanner();
    niTypes::niPtree config = lmtest::scannerConfig();
    config.put("Device.Camera2.Lumenera.bpp", 16);
    return library.open("Lumenera Lu070 #1001", config);
}

cwHandle openPointGrey(CwLibrary& library)
{
    fc2sim::reset();
    pgtest::plugScanner();
    return library.open("2001", pgtest::scannerConfig());
}

const CameraKind kinds[] = {
    {"lmGrabber", LMGRABBER_LIBRARY, lmtest::frameWidth, lmtest::frameHeight, 1, 6, openLumenera,
     [] { lucamsim::failCall("LucamConvertFrameToRgb24", 29); }, [] { lucamsim::reset(); }},
    {"lmGrabber16", LMGRABBER_LIBRARY, lmtest::frameWidth, lmtest::frameHeight, 2, 6, openLumenera16,
     [] { lucamsim::failCall("LucamConvertFrameToRgb48", 29); }, [] { lucamsim::reset(); }},
    {"pgGrabber", PGGRABBER_LIBRARY, 64, 48, 1, 7, openPointGrey,
     [] { fc2sim::failNext(0, "Convert", FlyCapture2::PGRERROR_FAILED); }, [] { fc2sim::reset(); }},
};

struct Arrangement {
    const CameraKind* kind;
    int mode;
};

// Sample (x, y) of the raw frames: every pixel of a row and every row differ.
unsigned char sample(int x, int y)
{
    return static_cast<unsigned char>(7 * x + 29 * y + 1);
}

int rowBytes(const CameraKind& kind)
{
    return kind.width * kind.bytes;
}

// A raw frame of the kind's layout with rows step bytes apart (over data when given), its padding 0xEE.
void fillRaw(Image& raw, const CameraKind& kind, int step, unsigned char* data = nullptr)
{
    raw.create(kind.width, kind.height, kind.bytes, step, kind.bayerCode, data);
    std::memset(raw.data, 0xEE, static_cast<std::size_t>(raw.dataSize));
    for (int y = 0; y < raw.height; ++y)
        for (int x = 0; x < rowBytes(kind); ++x)
            raw.data[y * raw.step + x] = sample(x, y);
}

::testing::AssertionResult sameImage(const Image& expected, const Image& actual)
{
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.channels != actual.channels || expected.step != actual.step || expected.format != actual.format ||
        expected.dataSize != actual.dataSize)
        return ::testing::AssertionFailure()
               << "layout " << actual.width << "x" << actual.height << "x" << actual.channels << " step "
               << actual.step << " format " << actual.format << ", expected " << expected.width << "x"
               << expected.height << "x" << expected.channels << " step " << expected.step << " format "
               << expected.format;
    int wrong = 0;
    for (int i = 0; i < expected.dataSize; ++i)
        wrong += expected.data[i] != actual.data[i];
    if (wrong > 0)
        return ::testing::AssertionFailure() << wrong << " of " << expected.dataSize << " bytes differ";
    return ::testing::AssertionSuccess();
}

class HostImageConversion : public ::testing::TestWithParam<Arrangement> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library.loaded());
        handle = kind.openScanner(library);
        ASSERT_NE(0, handle);
        Image raw;
        fillRaw(raw, kind, rowBytes(kind));
        library.convertTextureRawToRgb(handle, &raw, &packedResult);
        ASSERT_EQ(3 * kind.bytes, packedResult.channels);
    }
    void TearDown() override
    {
        if (library.loaded())
            library.deinitialize(0);
        kind.disconnect();
    }

    const CameraKind& kind = *GetParam().kind;
    CwLibrary library{kind.path, GetParam().mode};
    cwHandle handle = 0;
    Image packedResult;  // the conversion of the raw frame with packed rows
};

TEST_P(HostImageConversion, PaddedRowsAreReadByTheirStep)
{
    for (int padding : {16, 5}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        Image raw, rgb;
        fillRaw(raw, kind, rowBytes(kind) + padding);
        library.convertTextureRawToRgb(handle, &raw, &rgb);
        EXPECT_TRUE(sameImage(packedResult, rgb));

        std::vector<unsigned char> hostMemory(static_cast<std::size_t>((rowBytes(kind) + padding) * kind.height));
        Image external;
        fillRaw(external, kind, rowBytes(kind) + padding, hostMemory.data());
        library.convertTextureRawToRgb(handle, &external, &rgb);
        EXPECT_TRUE(sameImage(packedResult, rgb));

        library.convertTextureRawToRgb(handle, &raw, &raw);  // in place
        EXPECT_TRUE(sameImage(packedResult, raw));
    }
}

TEST_P(HostImageConversion, ARawFrameWhoseRowsDoNotFitIsRefused)
{
    Image rgb;
    fillRaw(rgb, kind, rowBytes(kind) + 3);
    const Image before = rgb;
    Image shortRows;  // rows overlap: a step shorter than a row
    fillRaw(shortRows, kind, rowBytes(kind));
    shortRows.step = rowBytes(kind) - 1;
    shortRows.dataSize = shortRows.step * shortRows.height;
    EXPECT_ANY_THROW(library.convertTextureRawToRgb(handle, &shortRows, &rgb));
    Image shortBuffer;  // the last row runs past the buffer
    fillRaw(shortBuffer, kind, rowBytes(kind) + 8);
    shortBuffer.dataSize -= 8 + 1;
    EXPECT_ANY_THROW(library.convertTextureRawToRgb(handle, &shortBuffer, &rgb));
    EXPECT_TRUE(sameImage(before, rgb));
}

// A raw frame whose header the host filled itself over its own memory, leaving the step at the header's 0: its rows
// are packed.
TEST_P(HostImageConversion, ARawFrameOfStepZeroHasPackedRows)
{
    Image packed;
    fillRaw(packed, kind, rowBytes(kind));
    std::vector<unsigned char> hostMemory(packed.data, packed.data + packed.dataSize);
    Image raw;
    raw.width = kind.width;
    raw.height = kind.height;
    raw.channels = kind.bytes;
    raw.format = kind.bayerCode;
    raw.data = hostMemory.data();
    raw.dataSize = static_cast<int32_t>(hostMemory.size());
    ASSERT_EQ(0, raw.step);
    Image rgb;
    library.convertTextureRawToRgb(handle, &raw, &rgb);
    EXPECT_TRUE(sameImage(packedResult, rgb));
}

TEST_P(HostImageConversion, AFailedConversionLeavesTheHostsImagesAsTheyWere)
{
    Image raw, rgb;
    fillRaw(raw, kind, rowBytes(kind) + 4);
    fillRaw(rgb, kind, rowBytes(kind));
    const Image rawBefore = raw, rgbBefore = rgb;
    kind.failNextConversion();
    EXPECT_ANY_THROW(library.convertTextureRawToRgb(handle, &raw, &rgb));
    EXPECT_TRUE(sameImage(rawBefore, raw));
    EXPECT_TRUE(sameImage(rgbBefore, rgb));

    kind.failNextConversion();  // converting in place: the raw frame is kept for another try
    EXPECT_ANY_THROW(library.convertTextureRawToRgb(handle, &raw, &raw));
    EXPECT_TRUE(sameImage(rawBefore, raw));
    library.convertTextureRawToRgb(handle, &raw, &raw);
    EXPECT_TRUE(sameImage(packedResult, raw));
}

INSTANTIATE_TEST_SUITE_P(Libraries, HostImageConversion,
                         ::testing::Values(Arrangement{&kinds[0], RTLD_LOCAL}, Arrangement{&kinds[0], RTLD_GLOBAL},
                                           Arrangement{&kinds[1], RTLD_LOCAL}, Arrangement{&kinds[2], RTLD_LOCAL},
                                           Arrangement{&kinds[2], RTLD_GLOBAL}),
                         [](const ::testing::TestParamInfo<Arrangement>& info) {
                             return std::string(info.param.kind->name) +
                                    (info.param.mode == RTLD_GLOBAL ? "Global" : "Local");
                         });

}  // namespace

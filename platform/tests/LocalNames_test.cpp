// Names read through the local 8-bit encoding (UTF-8 here): which ones read back whole, and how a start-up names the
// first one that does not.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "platform/LocalNames.h"
#include "tests/support/ScopedEnvironmentVariable.h"

namespace {

TEST(LocalNames, OnlyBytesThatDecodeWholeReadBack)
{
    const struct {
        QByteArray bytes;
        bool whole;
        QString text;  // when whole
    } cases[] = {
        {"plain", true, QStringLiteral("plain")},
        {"", true, QString()},
        {"\xc5\x81ukasz \xe7\x94\xb0\xe4\xb8\xad", true, QStringLiteral("Łukasz 田中")},
        {"\xef\xbb\xbf" "bom", true, QStringLiteral("\ufeffbom")},  // kept, not taken for a header
        {"\xef\xbf\xbd", true, QStringLiteral("\ufffd")},           // a replacement character of its own
        {"Jos\xe9", false, QString()},                                // Latin-1
        {"caf\x82.txt", false, QString()},                            // code page 437
        {"cut \xc3", false, QString()},
        {"\xc0\xaf", false, QString()},                               // overlong "/"
        {"\xed\xa0\x80", false, QString()},                           // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().constData());
        QString text;
        EXPECT_EQ(platform::decodeWhole(c.bytes.constData(), c.bytes.size(), text), c.whole);
        if (c.whole) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(LocalNames, TheFirstUnreadableArgumentOrFolderIsNamed)
{
    char program[] = "/opt/kyb/kyb";
    char install[] = "--install";
    char latin[] = "Belmo Studi\xe9";
    char wide[] = "\xc5\x81ukasz";
    char* good[] = {program, install, wide};
    char* bad[] = {program, install, latin};

    EXPECT_EQ(platform::firstUnreadableName(3, good), QByteArray());
    EXPECT_EQ(platform::firstUnreadableName(3, bad), "argument 2 \"Belmo Studi\\xe9\"");
    {
        ktest::ScopedEnv tmp("TMPDIR", "/tmp/Jos\xe9\\x");
        EXPECT_EQ(platform::firstUnreadableName(3, good), "TMPDIR \"/tmp/Jos\\xe9\\x5cx\"");
        EXPECT_EQ(platform::firstUnreadableName(3, bad), "argument 2 \"Belmo Studi\\xe9\"") << "arguments first";
    }
    ktest::ScopedEnv home("HOME", "/home/\xc5\x81ukasz");
    EXPECT_EQ(platform::firstUnreadableName(3, good), QByteArray());
}

}  // namespace

// Names read as text must be valid UTF-8: which bytes are, and which names a start-up reads and so checks.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <deque>

#include "platform/LocalNames.h"
#include "platform/UserDataFolder.h"
#include "tests/support/ScopedEnvironmentVariable.h"

namespace {

TEST(LocalNames, OnlyValidUtf8Decodes)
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
        EXPECT_EQ(platform::decodeUtf8(c.bytes.constData(), c.bytes.size(), text), c.whole);
        if (c.whole) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(LocalNames, ArgumentsAfterTheProgramAreCheckedInOrder)
{
    char program[] = "/opt/Belmo Caf\xe9/bin/kyb";  // never read as text
    char install[] = "--install";
    char latin[] = "Belmo Studi\xe9";
    char wide[] = "\xc5\x81ukasz";
    char* good[] = {program, install, wide};
    char* bad[] = {program, install, latin};

    EXPECT_EQ(platform::firstUnreadableName(3, good), QByteArray());
    EXPECT_EQ(platform::firstUnreadableName(3, bad), "argument 2 \"Belmo Studi\\xe9\"");
    ktest::ScopedEnv tmp("TMPDIR", "/tmp/Jos\xe9\\x");
    EXPECT_EQ(platform::firstUnreadableName(3, good), "TMPDIR \"/tmp/Jos\\xe9\\x5cx\"");
    EXPECT_EQ(platform::firstUnreadableName(3, bad), "argument 2 \"Belmo Studi\\xe9\"") << "arguments first";
}

// Only the folder variables the per-user folders come from are read, so only they are checked: APPDATA, else an
// absolute XDG_DATA_HOME, else HOME for the data; an absolute XDG_CONFIG_HOME, else HOME for the config; and
// KESTRUNE_REGISTRY_DIR and TMPDIR. A relative XDG folder is ignored as an unset one is.
TEST(LocalNames, OnlyTheFolderVariablesInUseAreChecked)
{
    const QByteArray bad = "/r/Jos\xe9";
    const QByteArray null;
    const struct {
        const char* name;
        QByteArray home, appData, dataHome, configHome, cacheHome, registry;
        const char* named;  // the variable named, or nullptr when none is
    } cases[] = {
        {"AllValid", "/r/home", null, "/r/data", "/r/config", "/r/cache", "/r/registry", nullptr},
        {"CacheHomeIsNeverRead", "/r/home", null, "/r/data", "/r/config", bad, "/r/registry", nullptr},
        {"HomeBehindBothXdgFolders", bad, null, "/r/data", "/r/config", "/r/cache", null, nullptr},
        {"HomeForTheConfig", bad, null, "/r/data", null, "/r/cache", "/r/registry", "HOME"},
        {"HomeForTheData", bad, null, null, "/r/config", "/r/cache", "/r/registry", "HOME"},
        {"HomeBehindARelativeDataHome", bad, null, "data", "/r/config", "/r/cache", "/r/registry", "HOME"},
        {"DataHomeBehindAppData", "/r/home", "/r/appdata", bad, "/r/config", "/r/cache", "/r/registry", nullptr},
        {"HomeBehindAppData", bad, "/r/appdata", null, "/r/config", null, null, nullptr},
        {"AppData", "/r/home", bad, "/r/data", "/r/config", "/r/cache", "/r/registry", "APPDATA"},
        {"DataHome", "/r/home", "", bad, "/r/config", "/r/cache", "/r/registry", "XDG_DATA_HOME"},
        {"ConfigHome", "/r/home", null, "/r/data", bad, "/r/cache", "/r/registry", "XDG_CONFIG_HOME"},
        {"RelativeConfigHome", "/r/home", null, "/r/data", "conf\xe9", "/r/cache", "/r/registry", nullptr},
        {"RegistryFolder", "/r/home", null, "/r/data", "/r/config", "/r/cache", bad, "KESTRUNE_REGISTRY_DIR"},
    };
    char program[] = "kyb";
    char* argv[] = {program};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<ktest::ScopedEnv> env;
        env.emplace_back("HOME", c.home);
        env.emplace_back("APPDATA", c.appData);
        env.emplace_back("XDG_DATA_HOME", c.dataHome);
        env.emplace_back("XDG_CONFIG_HOME", c.configHome);
        env.emplace_back("XDG_CACHE_HOME", c.cacheHome);
        env.emplace_back("KESTRUNE_REGISTRY_DIR", c.registry);
        env.emplace_back("TMPDIR", "/r/tmp");
        const QByteArray expected =
            c.named ? QByteArray(c.named) + " \"/r/Jos\\xe9\"" : QByteArray();
        EXPECT_EQ(platform::firstUnreadableName(1, argv), expected);
        while (!env.empty())
            env.pop_back();
    }
}

// A relative XDG folder is taken out of the environment, so that Qt's own readers take it as unset too; absolute
// ones and the variables the program does not read stay.
TEST(LocalNames, RelativeXdgFoldersAreIgnoredByEveryReader)
{
    ktest::ScopedEnv data("XDG_DATA_HOME", "data");
    ktest::ScopedEnv config("XDG_CONFIG_HOME", "/r/config");
    ktest::ScopedEnv cache("XDG_CACHE_HOME", "cache");
    platform::ignoreRelativeXdgFolders();
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_DATA_HOME"));
    EXPECT_EQ(qgetenv("XDG_CONFIG_HOME"), "/r/config");
    EXPECT_EQ(qgetenv("XDG_CACHE_HOME"), "cache");
    {
        ktest::ScopedEnv relative("XDG_CONFIG_HOME", "./config");
        platform::ignoreRelativeXdgFolders();
        EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
    }
}

}  // namespace

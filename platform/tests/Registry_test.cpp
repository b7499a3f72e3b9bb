/*
 * Tests for Registry, which keeps each hive and view in its own INI file in the test's registry
 * folder: HKLM.ini for the local machine and HKLM64.ini for its 64-bit view. The tests check that
 * views stay apart once both files exist, and that odd key and value names read back without
 * turning into paths. They also check that keys can exist without values, that malformed key paths
 * are refused, and that writes which cannot reach the disk leave the file as it was. The name
 * escaping must round-trip and must refuse forms it never produces.
 */
#include "platform/Registry.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TemporaryRegistry.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <QDir>

using platform::Registry;

namespace {

// Every test gets its own empty registry folder.
class RegistryTest : public ::testing::Test {
protected:
    // An ASSERT here ends the test before its body runs when the temporary folder could not be
    // made.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
    }

    // The tests look for the hive files HKLM.ini and HKLM64.ini in this folder.
    ktest::TemporaryRegistry dir_;
};

TEST_F(RegistryTest, ViewsKeepTheirOwnKeysAndAMissing64BitFileReadsTheDefaultView)
{
    Registry machine(Registry::Hive::LocalMachine);
    // Same hive as machine but the 64-bit view; until HKLM64.ini exists, it reads what the default
    // view holds.
    Registry machine64(Registry::Hive::LocalMachine, Registry::View::Wide64);
    Registry user(Registry::Hive::CurrentUser);

    ASSERT_TRUE(machine.setValue("SOFTWARE\\Belmo Group\\Studio\\1.0", "Version", "1.0"));
    // No HKLM64.ini yet: the 64-bit view is the default view.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("HKLM64.ini")));
    EXPECT_EQ(machine64.value("SOFTWARE\\Belmo Group\\Studio\\1.0", "Version"), QString("1.0"));
    EXPECT_EQ(machine64.subKeys("SOFTWARE\\Belmo Group"), QStringList{"Studio"});
    EXPECT_FALSE(user.keyExists("SOFTWARE\\Belmo Group"));

    // This first write through the 64-bit view creates HKLM64.ini, and from then on that view
    // lists only its own keys: Studio64 and no longer Studio.
    ASSERT_TRUE(machine64.setValue("SOFTWARE\\Belmo Group\\Studio64\\2.0", "Version", "2.0"));
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath("HKLM64.ini")));
    EXPECT_EQ(machine64.subKeys("SOFTWARE\\Belmo Group"), QStringList{"Studio64"});
    EXPECT_EQ(machine.subKeys("SOFTWARE\\Belmo Group"), QStringList{"Studio"});
    EXPECT_FALSE(machine.value("SOFTWARE\\Belmo Group\\Studio64\\2.0", "Version").has_value());

    ASSERT_TRUE(user.setValue("SOFTWARE\\Belmo Group\\Studio\\1.0", "updaterLastVersion", "1.1"));
    EXPECT_EQ(user.value("SOFTWARE\\Belmo Group\\Studio\\1.0", "updaterLastVersion"), QString("1.1"));
    EXPECT_FALSE(machine.value("SOFTWARE\\Belmo Group\\Studio\\1.0", "updaterLastVersion").has_value());
}

TEST_F(RegistryTest, OddNamesAndValuesReadBackAsWrittenAndNeverBecomePaths)
{
    Registry machine(Registry::Hive::LocalMachine);
    // Names with path parts, percent and underscore escapes, and INI separators; each must come
    // back unchanged.
    const QStringList keyNames = {"Belmo Group", "a/b", "..", ".", "..%2F..%2Fetc", "G\u00fcnter 3D", "General",
                                  "_KEY", "_", "_4B", "x=y;z,[w]", "@Variant(x)"};
    const QString root = "SOFTWARE\\Odd";
    for (const QString& name : keyNames) {
        SCOPED_TRACE(name.toStdString());
        const QString key = root + "\\" + name;
        ASSERT_TRUE(machine.setValue(key, name, "value of " + name));
        // Value names may hold backslashes and slashes without being split into keys.
        ASSERT_TRUE(machine.setValue(key, "back\\slash/and.dot", name));
        EXPECT_EQ(machine.value(key, name), "value of " + name);
        EXPECT_EQ(machine.value(key, "back\\slash/and.dot"), name);
    }
    QStringList sorted = keyNames;
    sorted.sort();
    // subKeys must return every name, in the order QStringList::sort gives.
    EXPECT_EQ(machine.subKeys(root), sorted);
    // The slash in the key "a/b" makes no deeper key, so both value names sit directly under it.
    EXPECT_EQ(machine.valueNames(root + "\\a/b"), (QStringList{"a/b", "back\\slash/and.dot"}));

    // Texts that INI files treat specially survive, and so does the empty (default) value name.
    const QStringList texts = {"1, 2", "@String(x)", "  padded  ", "line\nbreak", "\"quoted\"", "C:\\Program Files\\x",
                               QString()};
    for (int i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(machine.setValue("SOFTWARE\\Texts", QString::number(i), texts[i]));
        EXPECT_EQ(machine.value("SOFTWARE\\Texts", QString::number(i)), texts[i]) << i;
    }
    ASSERT_TRUE(machine.setValue("SOFTWARE\\Texts", QString(), "default"));
    EXPECT_EQ(machine.value("SOFTWARE\\Texts", QString()), QString("default"));

    // Only HKLM.ini exists: no name such as "..", "." or "a/b" made a file or folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"HKLM.ini"});
}

TEST_F(RegistryTest, KeysWithoutValuesExistAndMalformedPathsAreRefused)
{
    Registry user(Registry::Hive::CurrentUser);
    ASSERT_TRUE(user.createKey("SOFTWARE\\Empty"));
    EXPECT_TRUE(user.keyExists("SOFTWARE\\Empty"));
    EXPECT_TRUE(user.keyExists("SOFTWARE"));
    EXPECT_TRUE(user.valueNames("SOFTWARE\\Empty").isEmpty());
    EXPECT_FALSE(user.keyExists("SOFTWARE\\Missing"));
    EXPECT_FALSE(user.value("SOFTWARE\\Missing", "Version").has_value());

    ASSERT_TRUE(user.setValue("SOFTWARE\\Empty\\Sub", "v", "1"));
    ASSERT_TRUE(user.removeValue("SOFTWARE\\Empty\\Sub", "v"));
    EXPECT_TRUE(user.keyExists("SOFTWARE\\Empty\\Sub"));
    // Removing a value that is already gone returns false.
    EXPECT_FALSE(user.removeValue("SOFTWARE\\Empty\\Sub", "v"));
    // Removing a key removes its subkeys too, so neither path exists afterwards.
    ASSERT_TRUE(user.removeKey("SOFTWARE\\Empty"));
    EXPECT_FALSE(user.keyExists("SOFTWARE\\Empty\\Sub"));
    EXPECT_FALSE(user.keyExists("SOFTWARE\\Empty"));

    // Refused paths: empty, an empty part between backslashes, and a leading or trailing
    // backslash.
    for (const QString& bad : {QString(), QString("a\\\\b"), QString("\\a"), QString("a\\")}) {
        EXPECT_FALSE(user.setValue(bad, "v", "1")) << bad.toStdString();
        EXPECT_FALSE(user.createKey(bad)) << bad.toStdString();
    }
}

// A disk with room for QSettings' lock file but not for the rewritten file (a file size limit of 192 bytes): every
// writer fails and HKCU.ini keeps what it held, another product's offer record among it.
TEST_F(RegistryTest, WritesThatCannotReachTheDiskKeepTheFile)
{
    Registry user(Registry::Hive::CurrentUser);
    const QString key = "SOFTWARE\\Belmo Group\\Belmo Measure\\1.0";
    ASSERT_TRUE(user.setValue(key, "updaterLastVersion", "1.1"));
    ASSERT_TRUE(user.setValue(key, "updaterLastCheck", "2027-03-15T10:00:00.000+01:00"));
    // The 300-character value makes the file far larger than 192 bytes, so no rewrite of it fits
    // under the limit below.
    ASSERT_TRUE(user.setValue("SOFTWARE\\Belmo Group\\Belmo Archive", "Install_Dir", "/opt/" + QString(300, 'a')));
    const QByteArray before = ktest::readFile(user.writeFile());

    // The limit is set in a child process, so it never applies to this test's own process.
    const int code = ktest::exitCodeInChild([&] {
        ktest::FileSizeLimit limit(192);
        if (!limit.active())
            return 10;
        Registry child(Registry::Hive::CurrentUser);
        const QString studio = "SOFTWARE\\Belmo Group\\Belmo Studio\\2.0";
        // All four changes must return false; exit code 11 + i names the first one that claimed
        // success, and 10 means the limit could not be set.
        const bool results[] = {child.setValue(studio, "updaterLastVersion", "2.1"), child.createKey(studio),
                                child.removeValue(key, "updaterLastCheck"), child.removeKey(key)};
        for (int i = 0; i < 4; ++i)
            if (results[i])
                return 11 + i;
        return 0;
    });
    EXPECT_EQ(code, 0);
    // Byte for byte, the file holds what it held before the child's writes.
    EXPECT_EQ(ktest::readFile(user.writeFile()).toStdString(), before.toStdString());
    EXPECT_EQ(user.value(key, "updaterLastVersion"), QString("1.1"));
}

TEST(RegistryNames, EscapingIsReversibleAndRejectsForeignForms)
{
    for (const QString& name : {QString("plain-Name09"), QString("with space"), QString("\u00e9\u4e2d"), QString("_"),
                                QString("%"), QString()}) {
        const QString escaped = Registry::escapeName(name);
        for (const QChar c : escaped)
            EXPECT_TRUE(c.isLetterOrNumber() || c == '-' || c == '_') << escaped.toStdString();
        EXPECT_EQ(Registry::unescapeName(escaped), name);
    }
    // Forms that escapeName never produces are refused, for example "_4g", where the escape is
    // followed by a character that is not hexadecimal, or "a.b", which holds a character outside
    // the escaped alphabet.
    for (const QString& foreign : {QString("_KEY"), QString("a_4"), QString("a b"), QString("_4g"), QString("a.b")})
        EXPECT_FALSE(Registry::unescapeName(foreign).has_value()) << foreign.toStdString();
}

}  // namespace

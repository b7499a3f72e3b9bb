// cache.ini and the per-user folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include "storage/AppDataFolders.h"
#include "storage/CacheFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestProcess.h"

namespace {

// Each test gets its own temporary folder under the test home, removed with the fixture; path()
// names cache.ini inside it, which no test finds already there.
class CacheFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir{ktest::testHome() + QStringLiteral("/cache-XXXXXX")};
    QString path() const { return dir.filePath(QStringLiteral("cache.ini")); }
};

// Fills the download and upgrade links too, so a read back can show that they were not stored;
// versionName is "1." followed by the id.
ApplicationInfo application(const std::string& id, const std::string& product, int type)
{
    ApplicationInfo a;
    a.id = id;
    a.versionName = "1." + id;
    a.productName = product;
    a.productType = type;
    a.downloadLink = "https://example.invalid/" + id + ".exe";
    a.upgradeUrl = "https://example.invalid/" + id;
    return a;
}

// hasTextureCamera and upgradeUrl are set although the cache stores only the id, the serial number
// and the revision.
AccountScanner scanner(const std::string& id, const std::string& serial, int revision)
{
    AccountScanner s;
    s.id = id;
    s.serialNumber = serial;
    s.calibrationRevision = revision;
    s.hasTextureCamera = true;
    s.upgradeUrl = "https://example.invalid/upgrade";
    return s;
}

TEST_F(CacheFileTest, StoredFileReadsBack)
{
    // A stored cache.ini is copied in, so this reads a file that this class did not write in this
    // run, language included.
    ASSERT_TRUE(QFile::copy(ktest::sourcePath(QStringLiteral("kyb/tests/fixtures/cache.ini")), path()));
    CacheFile cache(path());
    EXPECT_EQ(cache.language(), QStringLiteral("de_DE"));

    const std::vector<ApplicationInfo> products = cache.readProducts();
    ASSERT_EQ(products.size(), 2u);
    EXPECT_EQ(products[0].id, "5d1f0c");
    EXPECT_EQ(products[0].versionName, "2.4.1");
    EXPECT_EQ(products[0].productName, "Belmo Studio");
    EXPECT_EQ(products[0].productType, 0);
    EXPECT_EQ(products[1].productName, "Belmo Measure");
    EXPECT_EQ(products[1].productType, 2);
    EXPECT_TRUE(products[1].downloadLink.empty());

    const std::vector<AccountScanner> scanners = cache.readScanners();
    ASSERT_EQ(scanners.size(), 1u);
    EXPECT_EQ(scanners[0].id, "914");
    EXPECT_EQ(scanners[0].serialNumber, "BS-2210-0042");
    EXPECT_EQ(scanners[0].calibrationRevision, 7);

    const InstallerRecord studio = cache.installer(QStringLiteral("Belmo Studio"));
    EXPECT_EQ(studio.fileName, QStringLiteral("BelmoStudio-2.4.1-setup.exe"));
    EXPECT_EQ(studio.sha1, QStringLiteral("3f786850e387550fdab836ed7e6dc881de23001b"));
    // A name holding "/" is one group deeper.
    EXPECT_EQ(cache.installer(QStringLiteral("Scan/Pro")).fileName, QStringLiteral("scanpro.exe"));
    EXPECT_TRUE(cache.installer(QStringLiteral("Unknown")).fileName.isEmpty());
}

TEST_F(CacheFileTest, ArraysAreRewrittenWhole)
{
    // Each call opens its own CacheFile, as the header asks, so every read below goes to the file
    // written before it.
    CacheFile(path()).writeProducts({application("a", "Studio é", 2), application("b", "B", 0), application("c", "C", 0)});
    CacheFile(path()).writeScanners({scanner("1", "S1", 3), scanner("2", "S2", -1)});
    {
        const std::vector<ApplicationInfo> three = CacheFile(path()).readProducts();
        ASSERT_EQ(three.size(), 3u);
        // A non-ASCII product name survives the round trip through std::string, QString and the
        // file.
        EXPECT_EQ(three[0].productName, "Studio é");
        EXPECT_EQ(three[0].versionName, "1.a");
        EXPECT_EQ(three[0].productType, 2);
        EXPECT_EQ(three[2].id, "c");
        // Links are not cached.
        EXPECT_TRUE(three[0].downloadLink.empty());
        EXPECT_TRUE(three[0].upgradeUrl.empty());
    }
    CacheFile(path()).writeProducts({application("z", "Z", 0)});
    CacheFile(path()).writeScanners({});

    // QSettings numbers array entries from 1 in the file: index 0 is stored under products/1/,
    // with the length in products/size.
    QSettings raw(path(), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("products/size")).toInt(), 1);
    EXPECT_EQ(raw.value(QStringLiteral("products/1/id")).toString(), QStringLiteral("z"));
    // Entries 2 and 3 of the longer list are gone, so the group was cleared before the shorter
    // array was written.
    EXPECT_FALSE(raw.contains(QStringLiteral("products/2/id")));
    EXPECT_FALSE(raw.contains(QStringLiteral("products/3/product")));
    EXPECT_FALSE(raw.contains(QStringLiteral("scanners/1/id")));
    // An empty vector still writes a size of 0.
    EXPECT_EQ(raw.value(QStringLiteral("scanners/size")).toInt(), 0);

    const std::vector<ApplicationInfo> one = CacheFile(path()).readProducts();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, "z");
    EXPECT_TRUE(CacheFile(path()).readScanners().empty());
    EXPECT_FALSE(raw.contains(QStringLiteral("language")));  // never written
}

TEST_F(CacheFileTest, UnreadableValuesGiveTheDefaults)
{
    {
        // Written through plain IniFormat QSettings and flushed when raw is destroyed at the
        // closing brace, before CacheFile opens the file.
        QSettings raw(path(), QSettings::IniFormat);
        raw.setValue(QStringLiteral("products/size"), 4);
        raw.setValue(QStringLiteral("products/1/product_type"), QStringLiteral("abc"));
        raw.setValue(QStringLiteral("products/2/product_type"), QStringLiteral("-3"));
        raw.setValue(QStringLiteral("products/3/product_type"), QStringLiteral("4x"));
        // entry 4 has no keys at all
        raw.setValue(QStringLiteral("scanners/size"), 3);
        raw.setValue(QStringLiteral("scanners/1/calibration_revision"), QStringLiteral("xyz"));
        raw.setValue(QStringLiteral("scanners/2/serial_number"), QStringLiteral("S2"));
        raw.setValue(QStringLiteral("scanners/3/calibration_revision"), QStringLiteral("-7"));
    }
    CacheFile cache(path());
    // Sizes 4 and 3 come from the size keys alone, whatever the entries hold.
    const std::vector<ApplicationInfo> products = cache.readProducts();
    ASSERT_EQ(products.size(), 4u);
    for (const ApplicationInfo& p : products) {
        EXPECT_EQ(p.productType, 0);
        EXPECT_TRUE(p.id.empty());
        EXPECT_TRUE(p.productName.empty());
    }
    const std::vector<AccountScanner> scanners = cache.readScanners();
    ASSERT_EQ(scanners.size(), 3u);
    // Trace: "xyz" fails the signed parse and gives -1; entry 2 has no revision key and gives -1;
    // "-7" parses as signed and is kept.
    EXPECT_EQ(scanners[0].calibrationRevision, -1);
    EXPECT_EQ(scanners[1].calibrationRevision, -1);
    EXPECT_EQ(scanners[1].serialNumber, "S2");
    EXPECT_EQ(scanners[2].calibrationRevision, -7);
}

TEST_F(CacheFileTest, MissingFileReadsAsDefaults)
{
    CacheFile cache(dir.filePath(QStringLiteral("absent.ini")));
    EXPECT_TRUE(cache.readProducts().empty());
    EXPECT_TRUE(cache.readScanners().empty());
    EXPECT_TRUE(cache.installer(QStringLiteral("Belmo Studio")).sha1.isEmpty());
    EXPECT_EQ(cache.language(), QLocale::system().name());
    // Reading a missing file neither fails nor creates it.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("absent.ini"))));
}

TEST_F(CacheFileTest, InstallerRecordsAreOverwrittenByName)
{
    CacheFile(path()).setInstaller(QStringLiteral("Studio"), {QStringLiteral("old.exe"), QStringLiteral("aa")});
    CacheFile(path()).setInstaller(QStringLiteral("Other"), {QStringLiteral("other.exe"), QStringLiteral("bb")});
    // The third call writes over the "Studio" record and leaves "Other" untouched; the raw read
    // shows the keys nested as installersCache/Studio/sha1.
    CacheFile(path()).setInstaller(QStringLiteral("Studio"), {QStringLiteral("new.exe"), QStringLiteral("cc")});
    CacheFile cache(path());
    EXPECT_EQ(cache.installer(QStringLiteral("Studio")).fileName, QStringLiteral("new.exe"));
    EXPECT_EQ(cache.installer(QStringLiteral("Studio")).sha1, QStringLiteral("cc"));
    EXPECT_EQ(cache.installer(QStringLiteral("Other")).fileName, QStringLiteral("other.exe"));
    QSettings raw(path(), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("installersCache/Studio/sha1")).toString(), QStringLiteral("cc"));
}

// A base outside ASCII under locales the C++ library cannot make (one not generated, or none that converts those
// letters): both spellings come out whole. In a child, whose environment the test may change; first of its suite,
// so that nothing before it in this process has made a path.
TEST(AppDataFolders, ABaseOutsideAsciiUnderAnyLocale)
{
    // The base mixes letters of several scripts with blanks, so a path built through a locale
    // conversion could come out cut short or throw; the child reports 1 for a wrong folder and 2
    // for an exception.
    const QString base = ktest::testHome() + QStringLiteral("/Łukasz Ñúñez d'Été 田中");
    for (const char* lang : {"de_DE.UTF-8", "C"}) {
        SCOPED_TRACE(lang);
        const int code = ktest::exitCodeInChild([&] {
            // LC_ALL and LC_CTYPE are unset so that LANG alone picks the locale; APPDATA holds the
            // base in the file-name encoding.
            qunsetenv("LC_ALL");
            qunsetenv("LC_CTYPE");
            qputenv("LANG", lang);
            qputenv("APPDATA", QFile::encodeName(base));
            try {
                return appDataFolder() == (base + QStringLiteral("/Belmo/Kestrune")).toStdWString() &&
                               devicesFolder() == (base + QStringLiteral("/Belmo/Kestrune/Devices")).toStdWString()
                           ? 0
                           : 1;
            } catch (const std::exception&) {
                return 2;
            }
        });
        EXPECT_EQ(code, 0) << (code == 2 ? "thrown" : "a wrong folder");
    }
}

// Every write of the three kinds, on a disk with room for QSettings' lock file but not for the new cache.ini (a file
// size limit of 192 bytes, or a file system with one page left) or read-only: false, and the previous cache.ini
// byte for byte, readable as before.
void writeEveryKind(const QString& path, std::vector<bool>* results)
{
    // One CacheFile for the three writes, each result recorded in order: products, scanners,
    // installer record.
    CacheFile cache(path);
    results->push_back(cache.writeProducts({application("n", "New product", 1)}));
    results->push_back(cache.writeScanners({scanner("9", "S9", 9)}));
    results->push_back(cache.setInstaller(QStringLiteral("Belmo Studio"), {QStringLiteral("new.exe"), QStringLiteral("ff")}));
}

void fillCache(const QString& path)
{
    CacheFile cache(path);
    // Four products, one scanner and one installer record make a file the caller asserts to be
    // larger than 400 bytes.
    ASSERT_TRUE(cache.writeProducts({application("5d1f0c", "Belmo Studio", 0), application("77", "Belmo Measure", 2),
                                     application("78", "Belmo Inspect", 1), application("79", "Belmo Archive", 1)}));
    ASSERT_TRUE(cache.writeScanners({scanner("914", "BS-2210-0042", 7)}));
    ASSERT_TRUE(cache.setInstaller(QStringLiteral("Belmo Studio"), {QStringLiteral("studio.exe"), QStringLiteral("3f78")}));
}

void expectCacheAsFilled(const QString& path)
{
    // Reads back what fillCache wrote, checking one value of each kind.
    CacheFile cache(path);
    const std::vector<ApplicationInfo> products = cache.readProducts();
    ASSERT_EQ(products.size(), 4u);
    EXPECT_EQ(products[0].productName, "Belmo Studio");
    EXPECT_EQ(cache.readScanners().at(0).serialNumber, "BS-2210-0042");
    EXPECT_EQ(cache.installer(QStringLiteral("Belmo Studio")).fileName, QStringLiteral("studio.exe"));
}

TEST_F(CacheFileTest, WritesThatCannotReachTheDiskKeepThePreviousFile)
{
    fillCache(path());
    const QByteArray before = ktest::readFile(path());
    ASSERT_GT(before.size(), 400);

    // The size limit is set in a child process, so it ends with the child and the checks below run
    // without it; 10 means no limit could be set, 11 that not every write returned false.
    const int code = ktest::exitCodeInChild([&] {
        ktest::FileSizeLimit limit(192);
        if (!limit.active())
            return 10;
        std::vector<bool> results;
        writeEveryKind(path(), &results);
        return results == std::vector<bool>{false, false, false} ? 0 : 11;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ktest::readFile(path()).toStdString(), before.toStdString());
    expectCacheAsFilled(path());
    // Only cache.ini is left, hidden files included: no lock or temporary file of a failed write
    // remains.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"cache.ini"});
}

TEST(CacheFileMount, WritesOnAFullOrReadOnlyFileSystemKeepThePreviousFile)
{
    // A 64 KiB scratch file system; where none can be mounted, the test is skipped with the reason
    // given.
    ktest::ScratchMount disk(64 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString path = disk.path() + "/cache.ini";
    fillCache(path);
    const QByteArray before = ktest::readFile(path);

    // One page left: it takes the lock file, and the new file finds none.
    ASSERT_TRUE(disk.fill(4096));
    std::vector<bool> results;
    writeEveryKind(path, &results);
    EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(ktest::readFile(path).toStdString(), before.toStdString());

    // Remounted read-only, the same three writes must fail again and leave the file as it was.
    ASSERT_TRUE(disk.remountReadOnly());
    results.clear();
    writeEveryKind(path, &results);
    EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(ktest::readFile(path).toStdString(), before.toStdString());
    expectCacheAsFilled(path);
}

TEST(AppDataFolders, BothSpellingsComeFromOneBase)
{
    // Needs XDG_DATA_HOME set and APPDATA unset in the test environment; with these the base comes
    // from XDG_DATA_HOME.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(xdg.isEmpty());
    ASSERT_FALSE(qEnvironmentVariableIsSet("APPDATA"));
    // appDataPath ends in a separator and creates the folder; appDataFolder gives the same folder
    // without the trailing separator and creates nothing.
    EXPECT_EQ(appDataPath(), xdg + QStringLiteral("/Belmo/Kestrune/"));
    EXPECT_TRUE(QDir(xdg + QStringLiteral("/Belmo/Kestrune")).exists());
    EXPECT_EQ(appDataFolder(), (xdg + QStringLiteral("/Belmo/Kestrune")).toStdWString());
    EXPECT_EQ(devicesFolder(), (xdg + QStringLiteral("/Belmo/Kestrune/Devices")).toStdWString());
    EXPECT_EQ(CacheFile::defaultPath(), appDataPath() + QStringLiteral("cache.ini"));

    const QString roaming = ktest::testHome() + QStringLiteral("/roaming");
    // Setting APPDATA moves every spelling to that base, as the expectations below show; it is
    // unset at the end so that later tests see the XDG base again.
    qputenv("APPDATA", roaming.toLocal8Bit());
    EXPECT_EQ(appDataPath(), roaming + QStringLiteral("/Belmo/Kestrune/"));
    EXPECT_TRUE(QDir(roaming + QStringLiteral("/Belmo/Kestrune")).exists());
    EXPECT_EQ(appDataFolder(), (roaming + QStringLiteral("/Belmo/Kestrune")).toStdWString());
    // devicesFolder only names the path, so nothing has made the Devices folder.
    EXPECT_FALSE(QDir(roaming + QStringLiteral("/Belmo/Kestrune/Devices")).exists());
    qunsetenv("APPDATA");
}

}  // namespace

/*
 * Keeps per-user cached lists and installer records in one INI-style settings file. Every write
 * goes through platform::writeSettings with a lambda that makes the whole change, and each write
 * method returns its bool result; reads go straight to the QSettings member. Arrays are cleared as
 * a group before they are written, so a shorter list leaves no old entries behind. Reads turn
 * missing or unreadable numbers into fixed fallbacks instead of failing.
 */
#include "storage/CacheFile.h"

#include <QLocale>

#include "platform/IniSettingsFormat.h"
#include "platform/SettingsLock.h"
#include "storage/AppDataFolders.h"

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// A stored integer; anything that is not one reads as fallback.
int integer(const QSettings& settings, const QString& key, int fallback, bool unsignedOnly)
{
    const QString stored = settings.value(key).toString();
    bool ok = false;
    // With unsignedOnly the text must parse as unsigned, so "-3" and "4x" fail and give fallback,
    // and a value above INT_MAX wraps negative in the cast and is refused by the check below.
    // Otherwise a signed parse keeps "-7" as -7. A missing key reads as an empty text, which never
    // parses.
    const int value = unsignedOnly ? static_cast<int>(stored.toUInt(&ok)) : stored.toInt(&ok);
    return ok && (!unsignedOnly || value >= 0) ? value : fallback;
}

}  // namespace

// The default path goes through appDataPath(), which also creates the per-user folder.
CacheFile::CacheFile() : CacheFile(defaultPath())
{
}

// Opens path with the format that platform::IniSettingsFormat::format() gives; all reads and
// writes of this object go through settings_.
CacheFile::CacheFile(const QString& path) : settings_(path, platform::IniSettingsFormat::format())
{
}

QString CacheFile::defaultPath()
{
    return appDataPath() + QStringLiteral("cache.ini");
}

QString CacheFile::language() const
{
    return settings_.value(QStringLiteral("language"), QLocale::system().name()).toString();
}

bool CacheFile::writeProducts(const std::vector<ApplicationInfo>& applications)
{
    return platform::writeSettings(settings_, [&](QSettings& change) {
        change.beginGroup(QStringLiteral("products"));
        // Inside the group, remove with an empty key deletes every key of the old array, its size
        // included, so a list of three followed by a list of one leaves no entries 2 and 3.
        change.remove(QString());
        change.endGroup();
        change.beginWriteArray(QStringLiteral("products"), static_cast<int>(applications.size()));
        for (size_t i = 0; i < applications.size(); ++i) {
            const ApplicationInfo& application = applications[i];
            change.setArrayIndex(static_cast<int>(i));
            change.setValue(QStringLiteral("id"), text(application.id));
            change.setValue(QStringLiteral("version"), text(application.versionName));
            change.setValue(QStringLiteral("product"), text(application.productName));
            change.setValue(QStringLiteral("product_type"), application.productType);
        }
        change.endArray();
    });
}

std::vector<ApplicationInfo> CacheFile::readProducts()
{
    std::vector<ApplicationInfo> applications;
    // beginReadArray gives the stored size, 0 when the key is missing; entries that lack keys
    // still count and read as empty texts and type 0. Not const, because the array calls move the
    // settings object's current prefix.
    const int count = settings_.beginReadArray(QStringLiteral("products"));
    for (int i = 0; i < count; ++i) {
        settings_.setArrayIndex(i);
        ApplicationInfo application;
        application.id = settings_.value(QStringLiteral("id")).toString().toStdString();
        application.versionName = settings_.value(QStringLiteral("version")).toString().toStdString();
        application.productName = settings_.value(QStringLiteral("product")).toString().toStdString();
        application.productType = integer(settings_, QStringLiteral("product_type"), 0, true);
        applications.push_back(application);
    }
    settings_.endArray();
    return applications;
}

bool CacheFile::writeScanners(const std::vector<AccountScanner>& scanners)
{
    return platform::writeSettings(settings_, [&](QSettings& change) {
        change.beginGroup(QStringLiteral("scanners"));
        change.remove(QString());
        change.endGroup();
        change.beginWriteArray(QStringLiteral("scanners"), static_cast<int>(scanners.size()));
        for (size_t i = 0; i < scanners.size(); ++i) {
            const AccountScanner& scanner = scanners[i];
            change.setArrayIndex(static_cast<int>(i));
            change.setValue(QStringLiteral("id"), text(scanner.id));
            change.setValue(QStringLiteral("serial_number"), text(scanner.serialNumber));
            change.setValue(QStringLiteral("calibration_revision"), scanner.calibrationRevision);
        }
        change.endArray();
    });
}

std::vector<AccountScanner> CacheFile::readScanners()
{
    std::vector<AccountScanner> scanners;
    const int count = settings_.beginReadArray(QStringLiteral("scanners"));
    for (int i = 0; i < count; ++i) {
        settings_.setArrayIndex(i);
        AccountScanner scanner;
        scanner.id = settings_.value(QStringLiteral("id")).toString().toStdString();
        scanner.serialNumber = settings_.value(QStringLiteral("serial_number")).toString().toStdString();
        // Signed, with fallback -1, so a stored negative revision is kept, unlike product_type.
        scanner.calibrationRevision = integer(settings_, QStringLiteral("calibration_revision"), -1, false);
        scanners.push_back(scanner);
    }
    settings_.endArray();
    return scanners;
}

InstallerRecord CacheFile::installer(const QString& name)
{
    // The name becomes part of the key path under the group, so a name holding "/" lands one group
    // deeper.
    settings_.beginGroup(QStringLiteral("installersCache"));
    InstallerRecord record;
    record.fileName = settings_.value(name + QStringLiteral("/name")).toString();
    record.sha1 = settings_.value(name + QStringLiteral("/sha1")).toString();
    settings_.endGroup();
    return record;
}

bool CacheFile::setInstaller(const QString& name, const InstallerRecord& record)
{
    // Only this name's two keys change; the records of other names stay as they were.
    return platform::writeSettings(settings_, [&](QSettings& change) {
        change.beginGroup(QStringLiteral("installersCache"));
        change.setValue(name + QStringLiteral("/name"), record.fileName);
        change.setValue(name + QStringLiteral("/sha1"), record.sha1);
        change.endGroup();
    });
}

/*
 * Keeps registry-like keys and values in INI files, one per hive and view, under a folder that an
 * environment variable can replace. Key paths are split on backslashes into QSettings groups. Each
 * key or value name is escaped to letters, digits, '-' and '_XX' bytes, so any name fits an INI
 * key. Reads open the file directly; a 64-bit local-machine view reads the plain local-machine
 * file until its own file exists. Every change goes through writeSettings to the write file. A key
 * with no values is kept alive by a marker value that listings hide.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "platform/IniSettingsFormat.h"
#include "platform/SettingsLock.h"

namespace platform {

namespace {

// Value name that marks a key created without values, so that it still exists. Escaped names never take this form
// ("K" is no hexadecimal digit).
const QString keyMarker = QStringLiteral("_KEY");
// Escaped form of the empty value name (the key's default value).
const QString defaultValueName = QStringLiteral("_");

bool passesUnescaped(char c)
{
    // Only ASCII letters, digits and '-' pass as they are; '_' itself is always escaped, so it can
    // only start an escape.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    // Only uppercase hex digits are accepted, matching what escapeName writes; "_4a" fails to
    // unescape.
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The INI file as QSettings. Opening it reads and never writes, so it takes no lock.
QSettings openStore(const QString& file)
{
    return QSettings(file, IniSettingsFormat::format());
}

}  // namespace

Registry::Registry(Hive hive, View view) : hive_(hive), view_(view) {}

QString Registry::directory()
{
    const QString fromEnv = QString::fromLocal8Bit(qgetenv("KESTRUNE_REGISTRY_DIR"));
    // A non-empty environment value replaces the whole folder, which tests can use to isolate the
    // files.
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Belmo Group/Kestrune/registry");
}

QString Registry::writeFile() const
{
    QString name;
    if (hive_ == Hive::CurrentUser)
        name = QStringLiteral("HKCU.ini");
    else if (view_ == View::Wide64)
        name = QStringLiteral("HKLM64.ini");
    else
        name = QStringLiteral("HKLM.ini");
    return QDir(directory()).filePath(name);
}

QString Registry::readFile() const
{
    const QString file = writeFile();
    // A 64-bit local-machine view reads the default local-machine file until its own file exists;
    // writes still go to its own file.
    if (hive_ == Hive::LocalMachine && view_ == View::Wide64 && !QFileInfo::exists(file))
        return Registry(Hive::LocalMachine, View::Default).writeFile();
    return file;
}

QString Registry::escapeName(const QString& name)
{
    if (name.isEmpty())
        return defaultValueName;
    QString out;
    const QByteArray utf8 = name.toUtf8();
    out.reserve(utf8.size());
    static const char digits[] = "0123456789ABCDEF";
    // Escaping works on UTF-8 bytes. For example, "My App" becomes "My_20App", and each non-ASCII
    // character becomes two or more "_XX" groups.
    for (const char c : utf8) {
        if (passesUnescaped(c)) {
            out += QLatin1Char(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += QLatin1Char('_');
            out += QLatin1Char(digits[byte >> 4]);
            out += QLatin1Char(digits[byte & 0xF]);
        }
    }
    return out;
}

std::optional<QString> Registry::unescapeName(const QString& escaped)
{
    if (escaped == defaultValueName)
        return QString();
    QByteArray utf8;
    for (int i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        if (c == QLatin1Char('_')) {
            // An escape needs two more characters: "_4" at the end of the text is rejected.
            if (i + 2 >= escaped.size())
                return std::nullopt;
            const int hi = hexValue(escaped.at(i + 1));
            const int lo = hexValue(escaped.at(i + 2));
            if (hi < 0 || lo < 0)
                return std::nullopt;
            utf8 += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c.unicode() < 0x80 && passesUnescaped(static_cast<char>(c.unicode()))) {
            utf8 += static_cast<char>(c.unicode());
        } else {
            return std::nullopt;
        }
    }
    // An empty text unescapes to nothing valid; the empty name has its own form "_", which is
    // handled above.
    if (utf8.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

std::optional<QString> Registry::groupOf(const QString& keyPath)
{
    if (keyPath.isEmpty())
        return QString();
    QStringList groups;
    // For example, "Software\\My App" gives "Software/My_20App". An empty part, as from a leading,
    // trailing or doubled backslash, makes the whole path invalid.
    for (const QString& part : keyPath.split(QLatin1Char('\\'))) {
        if (part.isEmpty())
            return std::nullopt;
        groups << escapeName(part);
    }
    return groups.join(QLatin1Char('/'));
}

bool Registry::keyExists(const QString& keyPath) const
{
    const auto group = groupOf(keyPath);
    if (!group)
        return false;
    // The empty path is the root, which always exists.
    if (group->isEmpty())
        return true;
    QSettings store = openStore(readFile());
    // The key exists when its last group is a child of its parent group. For "A/B", cut is 1, so
    // the code enters "A" and looks for "B".
    const int cut = group->lastIndexOf(QLatin1Char('/'));
    if (cut >= 0)
        store.beginGroup(group->left(cut));
    return store.childGroups().contains(group->mid(cut + 1));
}

QStringList Registry::subKeys(const QString& keyPath) const
{
    const auto group = groupOf(keyPath);
    if (!group)
        return {};
    QSettings store = openStore(readFile());
    store.beginGroup(*group);
    QStringList names;
    for (const QString& escaped : store.childGroups()) {
        // The default value's group name "_" unescapes to an empty name and is skipped; names that
        // fail to unescape are skipped as well.
        if (const auto name = unescapeName(escaped); name && !name->isEmpty())
            names << *name;
    }
    names.sort();
    return names;
}

QStringList Registry::valueNames(const QString& keyPath) const
{
    const auto group = groupOf(keyPath);
    if (!group)
        return {};
    QSettings store = openStore(readFile());
    store.beginGroup(*group);
    QStringList names;
    for (const QString& escaped : store.childKeys()) {
        if (escaped == keyMarker)
            continue;
        // The default value, escaped as "_", is listed here as an empty name.
        if (const auto name = unescapeName(escaped))
            names << *name;
    }
    names.sort();
    return names;
}

std::optional<QString> Registry::value(const QString& keyPath, const QString& name) const
{
    const auto group = groupOf(keyPath);
    if (!group)
        return std::nullopt;
    QSettings store = openStore(readFile());
    store.beginGroup(*group);
    const QVariant data = store.value(escapeName(name));
    if (!data.isValid())
        return std::nullopt;
    // A value edited by hand as "a, b" reads as a list: keep its text.
    if (data.type() == QVariant::StringList)
        return data.toStringList().join(QStringLiteral(", "));
    return data.toString();
}

bool Registry::createKey(const QString& keyPath)
{
    const auto group = groupOf(keyPath);
    if (!group || group->isEmpty())
        return false;
    // When reading falls back to the default view's file, the key is still written, so that it
    // exists in this view's own file.
    if (keyExists(keyPath) && readFile() == writeFile())
        return true;
    QSettings store = openStore(writeFile());
    return writeSettings(store, [&](QSettings& change) {
        change.beginGroup(*group);
        change.setValue(keyMarker, QString());
        change.endGroup();
    });
}

bool Registry::setValue(const QString& keyPath, const QString& name, const QString& data)
{
    const auto group = groupOf(keyPath);
    if (!group || group->isEmpty())
        return false;
    QSettings store = openStore(writeFile());
    return writeSettings(store, [&](QSettings& change) {
        change.beginGroup(*group);
        change.setValue(escapeName(name), data);
        change.endGroup();
    });
}

bool Registry::removeValue(const QString& keyPath, const QString& name)
{
    const auto group = groupOf(keyPath);
    if (!group || group->isEmpty())
        return false;
    QSettings store = openStore(writeFile());
    store.beginGroup(*group);
    const QString key = escapeName(name);
    // Existence is checked in the write file, so a value seen only through the fallback read file
    // counts as missing.
    if (!store.contains(key))
        return false;
    // Keep the key itself when its last value goes.
    return writeSettings(store, [&](QSettings& change) {
        change.setValue(keyMarker, QString());
        change.remove(key);
    });
}

bool Registry::removeKey(const QString& keyPath)
{
    const auto group = groupOf(keyPath);
    if (!group || group->isEmpty())
        return false;
    QSettings store = openStore(writeFile());
    // Removing a group removes its values and every subkey below it. A key that is not there
    // changes nothing, and writeSettings reports that as success.
    return writeSettings(store, [&](QSettings& change) { change.remove(*group); });
}

}  // namespace platform

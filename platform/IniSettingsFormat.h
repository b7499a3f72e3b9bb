#pragma once
// A QSettings format that reads and writes the same INI files as QSettings::IniFormat, but never lets a file whose
// bytes did not all reach the disk replace the old one: the writer flushes and syncs the new file itself and
// reports a failure, so QSettings keeps the previous file and sets QSettings::AccessError.
//
// Registered under the extension "conf", so the scope constructors name the same files as the native format does
// on this system.

#include <QByteArray>
#include <QSettings>

namespace platform {

class IniSettingsFormat {
public:
    // Registers the format on first use.
    static QSettings::Format format();

    // The INI text of a settings map, and the map of an INI text, as QSettings::IniFormat writes and reads them.
    // parse() is false where a line is no key, section or comment; what could be read is still in out.
    static QByteArray serialize(const QSettings::SettingsMap& map);
    static bool parse(const QByteArray& text, QSettings::SettingsMap* out);
};

}  // namespace platform

#pragma once
// The program's default settings scope: organisation "Belmo Group", application "Kestrune", in the user's config
// folder ("Belmo Group/Kestrune.conf"), written through IniSettingsFormat.

#include <QSettings>
#include <QString>

namespace platform {

// The user's file of the scope, the one writes go to.
QString defaultSettingsPath();

// The scope. Opening it reads and never writes; writes go through platform::writeSettings.
QSettings defaultSettings();

}  // namespace platform

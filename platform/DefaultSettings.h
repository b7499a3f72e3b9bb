#pragma once
// The program's default settings scope: organisation "Belmo Group", application "Kestrune", in the user's config
// folder ("Belmo Group/Kestrune.conf"), written through IniSettingsFormat.

#include <QSettings>
#include <QString>

namespace platform {

// The user's file of the scope, the one writes go to.
QString defaultSettingsPath();

// The scope, opened after the lock of its file was cleared (see platform/SettingsLock.h).
QSettings defaultSettings();

}  // namespace platform

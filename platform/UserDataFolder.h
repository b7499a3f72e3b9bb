#pragma once
#include <QString>

namespace platform {

// Base of the per-user data folders: APPDATA when set and non-empty, else $XDG_DATA_HOME, else ~/.local/share.
// No trailing separator; nothing is created. A relative XDG_DATA_HOME counts as unset.
QString userDataBase();

// The variable userDataBase comes from in this environment: "APPDATA", "XDG_DATA_HOME" or "HOME".
const char* userDataBaseVariable();

// The variable the user's config folder (Qt's settings and standard paths) comes from: "XDG_CONFIG_HOME" when it
// names an absolute folder, else "HOME".
const char* userConfigBaseVariable();

// True when the XDG base-directory variable is set to an absolute path; an unset, empty or relative one is ignored,
// as the base-directory rules say.
bool xdgFolderIsSet(const char* variable);

// Removes a relative XDG_DATA_HOME or XDG_CONFIG_HOME from this process's environment, so that every reader of
// the per-user folders, Qt's settings and standard paths among them, takes it as unset. Called before any of them
// runs.
void ignoreRelativeXdgFolders();

}  // namespace platform

#pragma once
// Names the program takes from outside as text (the arguments the command-line parser reads, the variables the
// per-user folders come from). Qt reads every name as UTF-8 here, whatever the locale says, so bytes that are not
// valid UTF-8 would read as another folder or product.

#include <QByteArray>
#include <QString>

namespace platform {

// Decodes size bytes at data as UTF-8 into text; false when they are not valid UTF-8 (an invalid, overlong or cut
// sequence, a surrogate), that is when text would encode to other bytes.
bool decodeUtf8(const char* data, int size, QString& text);

// The first name this run reads as text that is not valid UTF-8, named for a message, its bytes outside printable
// ASCII written as \xNN: `HOME "/home/Jos\xe9"`. Empty when every one is valid. The names read are the arguments
// after the program's own (argv[0] is never read as text), and the folder variables the run uses: the one the
// per-user data folder comes from (APPDATA, XDG_DATA_HOME or HOME), the one the config folder comes from
// (XDG_CONFIG_HOME or HOME), KESTRUNE_REGISTRY_DIR and TMPDIR.
QByteArray firstUnreadableName(int argc, char** argv);

}  // namespace platform

#pragma once
// Names the program takes from outside (the command line, the variables its folders come from) as Qt reads them:
// through the local 8-bit encoding. Bytes that do not read back unchanged would name another folder or product.

#include <QByteArray>
#include <QString>

namespace platform {

// Decodes size bytes at data with the local 8-bit encoding into text; false when they do not decode whole (an
// invalid or cut sequence), that is when text would encode to other bytes.
bool decodeWhole(const char* data, int size, QString& text);

// The first argument (argv[0] included) or folder variable (HOME, APPDATA, the XDG folders, TMPDIR, the registry
// stand-in's folder) that does not read back whole, named for a message, its bytes outside printable ASCII
// written as \xNN: `HOME "/home/Jos\xe9"`. Empty when every one does.
QByteArray firstUnreadableName(int argc, char** argv);

}  // namespace platform

/*
 * Checks that names taken from outside decode as valid UTF-8 and describes the first one that does
 * not. decodeUtf8 decodes and then re-encodes to catch lossy sequences. firstUnreadableName scans
 * the arguments from index 1 and then the listed environment variables, building its message with
 * named and printable.
 */
#include "platform/LocalNames.h"

#include <QTextCodec>

#include "platform/UserDataFolder.h"

namespace platform {

namespace {

QByteArray printable(const QByteArray& bytes)
{
    QByteArray text;
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Control bytes, bytes from 0x7f up and the backslash itself become \xNN with two
        // lowercase digits, so 0xe9 gives \xe9.
        if (byte < 0x20 || byte >= 0x7f || byte == '\\')
            text += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        else
            text += c;
    }
    return text;
}

QByteArray named(const QByteArray& name, const QByteArray& value)
{
    return name + " \"" + printable(value) + '"';
}

bool isUtf8(const QByteArray& bytes)
{
    QString text;
    return decodeUtf8(bytes.constData(), bytes.size(), text);
}

}  // namespace

bool decodeUtf8(const char* data, int size, QString& text)
{
    QTextCodec* codec = QTextCodec::codecForMib(106);  // UTF-8
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    text = codec->toUnicode(data, size, &state);
    // The bytes must re-encode identically, which rejects input the decoder accepts but would not
    // reproduce.
    return state.invalidChars == 0 && state.remainingChars == 0 &&
           codec->fromUnicode(text) == QByteArray::fromRawData(data, size);
}

QByteArray firstUnreadableName(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (!isUtf8(argument))
            return named("argument " + QByteArray::number(i), argument);
    }
    for (const char* variable :
         {userDataBaseVariable(), userConfigBaseVariable(), "KESTRUNE_REGISTRY_DIR", "TMPDIR"}) {
        const QByteArray value = qgetenv(variable);
        // An unset variable reads as empty, which passes as valid UTF-8.
        if (!isUtf8(value))
            return named(variable, value);
    }
    return QByteArray();
}

}  // namespace platform

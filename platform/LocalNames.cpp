#include "platform/LocalNames.h"

#include <QTextCodec>

namespace platform {

namespace {

QByteArray printable(const QByteArray& bytes)
{
    QByteArray text;
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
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

}  // namespace

bool decodeWhole(const char* data, int size, QString& text)
{
    QTextCodec* codec = QTextCodec::codecForLocale();
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    text = codec->toUnicode(data, size, &state);
    return state.invalidChars == 0 && state.remainingChars == 0 &&
           codec->fromUnicode(text) == QByteArray::fromRawData(data, size);
}

QByteArray firstUnreadableName(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        QString text;
        if (!decodeWhole(argument.constData(), argument.size(), text))
            return named("argument " + QByteArray::number(i), argument);
    }
    for (const char* variable : {"HOME", "APPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR",
                                 "KESTRUNE_REGISTRY_DIR"}) {
        const QByteArray value = qgetenv(variable);
        QString text;
        if (!decodeWhole(value.constData(), value.size(), text))
            return named(variable, value);
    }
    return QByteArray();
}

}  // namespace platform

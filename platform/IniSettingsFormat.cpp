/*
 * Reads and writes QSettings INI text and registers it with QSettings as a custom format.
 * serialize groups keys into sections at their first slash, escapes names with escapedKey and
 * writes values through appendValue, variantText and appendEscapedString. parse walks the lines
 * with nextLine, decodes names with unescapedKey and values with unescapedValue, and variantOf or
 * variantOfList turn the text back into variants. readDevice and writeDevice are the hooks
 * format() registers. The writer reports failure unless every byte was written and, for a file,
 * also flushed to disk.
 */
#include "platform/IniSettingsFormat.h"

#include <QDataStream>
#include <QFileDevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTextCodec>

#include "platform/FileSync.h"

namespace platform {

namespace {

// Uppercase digits indexed by nibble, so escapedKey writes uppercase escapes; hexValue accepts
// either case when reading them back.
const char hexDigits[] = "0123456789ABCDEF";

bool isPlainKeyChar(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// A key or section name: "/" becomes "\", other characters outside [A-Za-z0-9_.-] become %XX or %UXXXX.
QByteArray escapedKey(const QString& key)
{
    QByteArray out;
    out.reserve(key.size());
    for (const QChar qc : key) {
        ushort c = qc.unicode();
        // Slash is the QSettings group separator, so it is written as a backslash instead of being
        // escaped; unescapedKey turns every backslash back into a slash.
        if (c == '/') {
            out += '\\';
        } else if (isPlainKeyChar(c)) {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hexDigits[c >> 4];
            out += hexDigits[c & 0xF];
        } else {
            out += "%U";
            // Shifts 12, 8, 4 and 0 cover the four nibbles of one UTF-16 code unit; a character
            // outside that range arrives as two units and gets two escapes.
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexDigits[(c >> shift) & 0xF];
        }
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a byte that is no hex digit; callers test for a negative result.
    return -1;
}

// The inverse of escapedKey over bytes [from, to); an escape that does not decode stays as it stands.
QString unescapedKey(const QByteArray& text, int from, int to)
{
    QString out;
    int i = from;
    while (i < to) {
        const char c = text.at(i);
        if (c == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        // A percent sign as the last byte cannot start an escape and is kept literally.
        if (c != '%' || i == to - 1) {
            out += QLatin1Char(c);
            ++i;
            continue;
        }
        int first = i + 1;
        int digits = 2;
        // After %U four digits are read, otherwise two; %41 yields A and consumes three bytes.
        if (text.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        int value = 0;
        // An escape that runs past to, or that meets a non-hex byte, fails, and the partly built
        // value is discarded.
        bool ok = first + digits <= to;
        for (int k = 0; ok && k < digits; ++k) {
            const int digit = hexValue(text.at(first + k));
            ok = digit >= 0;
            value = value * 16 + digit;
        }
        if (!ok) {
            // Only the percent sign is emitted and scanning resumes at the next byte, so the bytes
            // that follow it are read as plain text.
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(ushort(value));
        i = first + digits;
    }
    return out;
}

// One value as INI text: escapes for control characters and everything past ASCII, quotes where a separator or
// an outer blank would otherwise be lost.
void appendEscapedString(const QString& text, QByteArray& out)
{
    // start marks where this value begins in out, so quotes can afterwards be wrapped around
    // exactly this value.
    const int start = out.size();
    bool needsQuotes = false;
    // Set after a \0 or \x escape: a hex digit right after it would be read back as part of that
    // escape, so such a digit is written as an escape of its own.
    bool escapeNextHexDigit = false;
    for (const QChar qc : text) {
        const ushort c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // Non-ASCII code units map to g, which hexValue rejects. The flag stays set, so a run of
        // digits is escaped digit by digit: NUL followed by 12 becomes \0\x31\x32.
        if (escapeNextHexDigit && hexValue(c < 0x80 ? char(c) : 'g') >= 0) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextHexDigit = false;
        switch (c) {
        case 0:
            out += "\\0";
            escapeNextHexDigit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // Other control characters and every code unit from 0x7F up are written as \x with
            // lowercase, unpadded hex, so 0xE9 becomes \xe9.
            if (c <= 0x1F || c >= 0x7F) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeNextHexDigit = true;
            } else {
                out += char(c);
            }
        }
    }
    // Quotes are added when a separator would split the value, or when a leading or trailing space
    // would be trimmed on reading. The test looks at the escaped bytes, and an empty value gets no
    // quotes.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// Each byte becomes one Latin-1 character between the prefix and the closing parenthesis;
// appendEscapedString later escapes the ones that need it.
QString textOf(const char* prefix, const QByteArray& bytes)
{
    return QLatin1String(prefix) + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
}

// A value as the text QSettings keeps for it: plain text for strings and numbers, an "@" form for the rest.
QString variantText(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return textOf("@ByteArray(", value.toByteArray());
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double: {
        QString text = value.toString();
        // Text containing a NUL takes the @String( ) form, which variantOf strips off again.
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        // Text that itself starts with @ gets a second @ so variantOf does not take it for a typed
        // form; variantOf removes one @ from any @@ text.
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    // Every other type becomes a QDataStream blob: QDateTime under @DateTime( ) with the newer
    // stream version, the rest under @Variant( ). variantOf reads each back with the same version.
    default: {
        const bool dateTime = value.userType() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return textOf(dateTime ? "@DateTime(" : "@Variant(", bytes);
    }
    }
}

void appendValue(const QVariant& value, QByteArray& out)
{
    // A one-item QVariantList is written like a single value, since a list is only recognised by
    // its comma. A QStringList always takes the list path, so an empty one becomes @Invalid() and
    // a one-item one is written as its bare item.
    const bool isList = value.userType() == QMetaType::QStringList ||
                        (value.userType() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!isList) {
        appendEscapedString(variantText(value), out);
        return;
    }
    const QVariantList items = value.toList();
    // An empty list has no text of its own; it is written as @Invalid(), which reads back as an
    // invalid QVariant.
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i)
            out += ", ";
        appendEscapedString(variantText(items.at(i)), out);
    }
}

// The arguments of a geometry form, "@Name(a b ...)" from the "(" at open: split at each blank, and the item
// before a ")" taken wherever one stands.
QStringList geometryArguments(const QString& text, int open)
{
    // Each blank and each closing parenthesis ends an item, so @Size(3 4) gives the items 3 and 4;
    // variantOf only uses the result when the item count fits the form.
    QStringList arguments;
    QString item;
    for (int i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(')')) {
            arguments << item;
        } else if (c == QLatin1Char(' ')) {
            arguments << item;
            item.clear();
        } else {
            item += c;
        }
    }
    return arguments;
}

QVariant variantOf(const QString& text)
{
    // Only text that starts with @ and ends with ) can be a typed form. Each slice matches its
    // prefix length: @ByteArray( has 11 characters, so mid(11, size - 12) drops both the prefix
    // and the closing parenthesis.
    if (text.startsWith(QLatin1Char('@'))) {
        if (text.endsWith(QLatin1Char(')'))) {
            if (text.startsWith(QLatin1String("@ByteArray(")))
                return text.mid(11, text.size() - 12).toLatin1();
            if (text.startsWith(QLatin1String("@String(")))
                return text.mid(8, text.size() - 9);
            const bool dateTime = text.startsWith(QLatin1String("@DateTime("));
            if (dateTime || text.startsWith(QLatin1String("@Variant("))) {
                // toLatin1 turns each character back into the byte that textOf stored for it.
                QByteArray bytes = text.mid(dateTime ? 10 : 9).toLatin1();
                QDataStream stream(&bytes, QIODevice::ReadOnly);
                stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
                QVariant result;
                stream >> result;
                return result;
            }
            if (text.startsWith(QLatin1String("@Rect("))) {
                // 5 and 6 are the positions of the opening parenthesis in @Rect( or @Size( and in
                // @Point(; with a wrong argument count the text itself is returned further down.
                const QStringList a = geometryArguments(text, 5);
                if (a.size() == 4)
                    return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
            } else if (text.startsWith(QLatin1String("@Size("))) {
                const QStringList a = geometryArguments(text, 5);
                if (a.size() == 2)
                    return QSize(a[0].toInt(), a[1].toInt());
            } else if (text.startsWith(QLatin1String("@Point("))) {
                const QStringList a = geometryArguments(text, 6);
                if (a.size() == 2)
                    return QPoint(a[0].toInt(), a[1].toInt());
            } else if (text == QLatin1String("@Invalid()")) {
                return QVariant();
            }
        }
        // Undoes the doubling done by variantText, so @@x reads as @x; any other @ text that
        // matched no form stays as written.
        if (text.startsWith(QLatin1String("@@")))
            return text.mid(1);
    }
    return text;
}

// A list stays a QStringList unless some item holds a typed form; then every original item goes
// through variantOf, which does its own @@ undoubling, and the result is a QVariantList.
QVariant variantOfList(const QStringList& texts)
{
    QStringList plain = texts;
    for (QString& text : plain) {
        if (!text.startsWith(QLatin1Char('@')))
            continue;
        if (text.startsWith(QLatin1String("@@"))) {
            text.remove(0, 1);
            continue;
        }
        QVariantList values;
        for (const QString& each : texts)
            values << variantOf(each);
        return values;
    }
    return plain;
}

void chopTrailingBlanks(QString& text, int limit)
{
    // Trailing spaces and tabs are removed, but never below limit, which protects characters that
    // came from escapes or quotes: a value ending in \t keeps its tab.
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// The value text [from, to) of one line: quotes, escapes and separators undone. A value with an unquoted comma is
// a list; single values are *single.
bool unescapedValue(const QByteArray& data, int from, int to, bool utf8, QString* single, QStringList* list)
{
    // The single-character escapes and what each stands for; \? and \' are accepted on reading but
    // never written.
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString current;
    bool isList = false;
    bool inQuotes = false;
    // quoted records whether the current item contained any quote; such an item gets no
    // trailing-blank trimming at all.
    bool quoted = false;
    int i = from;
    auto skipBlanks = [&] {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    int chopLimit = 0;
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            // A backslash as the last byte of the value is dropped.
            if (++i >= to)
                break;
            const char e = data.at(i++);
            bool simple = false;
            for (const auto& escape : escapes) {
                if (e == escape[0]) {
                    current += QLatin1Char(escape[1]);
                    simple = true;
                    break;
                }
            }
            if (simple) {
                chopLimit = current.size();
                continue;
            }
            // \x reads any number of hex digits, and a digit 0 to 7 starts an octal escape that
            // reads further octal digits; the value is cut to 16 bits, so both \x41 and \101 give
            // A.
            if (e == 'x' || (e >= '0' && e <= '7')) {
                const int base = e == 'x' ? 16 : 8;
                int value = e == 'x' ? 0 : e - '0';
                if (e == 'x' && (i >= to || hexValue(data.at(i)) < 0)) {
                    chopLimit = current.size();
                    continue;   // "\x" without digits is dropped
                }
                while (i < to) {
                    const int digit = hexValue(data.at(i));
                    if (digit < 0 || digit >= base)
                        break;
                    value = value * base + digit;
                    ++i;
                }
                current += QChar(ushort(value));
            } else if (e == '\n' || e == '\r') {
                if (i < to && (data.at(i) == '\n' || data.at(i) == '\r') && data.at(i) != e)
                    ++i;
            }
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            // Quotes toggle. After a closing quote the blanks that follow are skipped, so they do
            // not join the value.
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = current.size();
            }
        } else if (c == ',' && !inQuotes) {
            // An unquoted comma ends an item; the first one turns the value into a list and clears
            // whatever list held before.
            if (!quoted)
                chopTrailingBlanks(current, chopLimit);
            if (!isList) {
                isList = true;
                list->clear();
            }
            list->append(current);
            current.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
        } else {
            // A run of ordinary bytes up to the next backslash, quote or comma is decoded in one
            // piece: as UTF-8 when parse set utf8, otherwise as Latin-1.
            int j = i + 1;
            while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
                ++j;
            current += utf8 ? QString::fromUtf8(data.constData() + i, j - i)
                            : QString::fromLatin1(data.constData() + i, j - i);
            i = j;
        }
    }
    if (!quoted)
        chopTrailingBlanks(current, chopLimit);
    if (isList)
        list->append(current);
    else
        *single = current;
    return isList;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next line from pos: its start and length (blank lines and lines that start with ";" are skipped) and where
// its first unquoted "=" stands (-1: none). Quotes and a backslash before a line break continue a line; an
// unquoted ";" ends it. False at the end of the text.
bool nextLine(const QByteArray& data, int& pos, int& start, int& length, int& equals)
{
    const int size = data.size();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    // Leading whitespace, line breaks included, is skipped first, so blank lines never reach the
    // scan.
    while (start < size && isSpace(data.at(start)))
        ++start;
    int i = start;
    while (i < size) {
        const char c = data.at(i++);
        if (c == '=') {
            // Only the first unquoted = counts; any later one belongs to the value.
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            // The byte after a backslash is hidden from the scan, and a CR LF or LF CR pair after
            // it is taken whole, so an escaped break continues the line.
            if (i < size) {
                const char next = data.at(i++);
                if (i < size && ((next == '\n' && data.at(i) == '\r') || (next == '\r' && data.at(i) == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            // A ; as the first byte makes the line a comment. The comment and the whitespace after
            // it are skipped, and scanning goes on as if the line had started there.
            if (i == start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isSpace(data.at(i)))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                // Elsewhere an unquoted ; ends the line; the next call then starts at the ; and
                // skips the rest as a comment.
                --i;
                break;
            }
        }
    }
    pos = i;
    length = i - start;
    return length > 0;
}

bool readDevice(QIODevice& device, QSettings::SettingsMap& map)
{
    // What could be read is kept even where a line is malformed, as the INI format keeps it.
    IniSettingsFormat::parse(device.readAll(), &map);
    // Always true, so a malformed line never counts as a failed read.
    return true;
}

// Every byte reaches the file, or the write fails and QSettings does not replace the old file.
bool writeDevice(QIODevice& device, const QSettings::SettingsMap& map)
{
    const QByteArray text = IniSettingsFormat::serialize(map);
    // A short write fails at once. A device that is not a file counts as written after write
    // alone; a file must also pass flushToDisk.
    if (device.write(text) != text.size())
        return false;
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (!file)
        return true;
    return flushToDisk(*file);
}

}  // namespace

QSettings::Format IniSettingsFormat::format()
{
    // A function-local static registers the format on the first call only, and every call returns
    // the same Format.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), readDevice, writeDevice, Qt::CaseSensitive);
    return registered;
}

QByteArray IniSettingsFormat::serialize(const QSettings::SettingsMap& map)
{
    // Section: the key up to its first "/"; top-level keys go to [General], which comes first.
    QMap<QString, QList<QPair<QString, QVariant>>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        // slash is -1 for a top-level key, so mid(0) keeps the whole key. view/zoom goes to
        // section view as zoom; a/b/c goes to section a as b/c, and escapedKey writes that slash
        // as a backslash.
        sections[section].append({it.key().mid(slash + 1), it.value()});
    }
    QByteArray out;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        QByteArray header = escapedKey(it.key());
        if (header.isEmpty())
            header = "General";
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            header.prepend('%');
        // Sections are separated by a blank line.
        if (!out.isEmpty())
            out += '\n';
        out += '[' + header + "]\n";
        for (const auto& entry : it.value()) {
            out += escapedKey(entry.first);
            out += '=';
            appendValue(entry.second, out);
            out += '\n';
        }
    }
    return out;
}

bool IniSettingsFormat::parse(const QByteArray& text, QSettings::SettingsMap* out)
{
    int pos = 0;
    bool utf8 = false;
    // These three leading bytes switch value decoding to UTF-8 and are skipped; without them
    // values decode as Latin-1.
    if (text.startsWith("\xEF\xBB\xBF")) {
        utf8 = true;
        pos = 3;
    }
    bool ok = true;
    QString section;
    int start = 0;
    int length = 0;
    int equals = -1;
    while (nextLine(text, pos, start, length, equals)) {
        // On a section line the name is what stands before ], or the rest of the line when the
        // line has no ], which also makes the result false.
        if (text.at(start) == '[') {
            const int close = text.indexOf(']', start);
            QByteArray name;
            if (close == -1 || close >= start + length) {
                ok = false;
                name = text.mid(start + 1, length - 1);
            } else {
                name = text.mid(start + 1, close - start - 1);
            }
            name = name.trimmed();
            // [General] in any case selects the top-level keys. %general selects the section
            // general. Any other name is unescaped and gets a trailing / so that keys below it
            // read as group/key.
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                section = name.compare("%general", Qt::CaseInsensitive) == 0
                              ? QString::fromLatin1(name.mid(1))
                              : unescapedKey(name, 0, name.size());
                section += QLatin1Char('/');
            }
            continue;
        }
        // A line without = that is not a comment is skipped and makes the result false.
        if (equals == -1) {
            if (text.at(start) != ';')
                ok = false;
            continue;
        }
        int keyEnd = equals;
        // Blanks before = are not part of the key: width = 5 gives the key width and the value
        // text " 5", whose leading blank unescapedValue skips.
        while (keyEnd > start && (text.at(keyEnd - 1) == ' ' || text.at(keyEnd - 1) == '\t'))
            --keyEnd;
        const QString key = section + unescapedKey(text, start, keyEnd);
        QString single;
        QStringList list;
        // insert overwrites, so a later line with the same key replaces the earlier one.
        if (unescapedValue(text, equals + 1, start + length, utf8, &single, &list))
            out->insert(key, variantOfList(list));
        else
            out->insert(key, variantOf(single));
    }
    return ok;
}

}  // namespace platform

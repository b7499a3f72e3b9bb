/*
 * Converts UTF-8 to wide text and back by hand, one code point at a time, without the C library's
 * locale. Each direction stops at the first NUL, and returns an empty string at the first invalid
 * sequence or value.
 */
#include "nitypes/StringConversion.h"

#include <cstring>

namespace niTypes {

namespace {

bool isContinuation(unsigned char byte)
{
    // Continuation bytes have the bit form 10xxxxxx.
    return (byte & 0xC0) == 0x80;
}

bool isScalarValue(char32_t c)
{
    // Rejects the UTF-16 surrogate range and anything past U+10FFFF.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

std::wstring narrowToWide(const std::string& text)
{
    static_assert(sizeof(wchar_t) >= 4, "wide characters hold every code point");
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text.c_str());
    // strlen rather than size(), so the text ends at its first NUL.
    const std::size_t size = std::strlen(text.c_str());
    std::wstring wide;
    wide.reserve(size);
    for (std::size_t at = 0; at < size;) {
        const unsigned char lead = in[at];
        int length = 0;
        char32_t c = 0;
        char32_t least = 0;  // the smallest code point of that length: anything below is an overlong form
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
            least = 0x10000;
        } else {
            return std::wstring();
        }
        // A sequence cut short by the end of the text gives an empty result instead of a read past
        // the end.
        if (size - at < std::size_t(length))
            return std::wstring();
        for (int i = 1; i < length; ++i) {
            if (!isContinuation(in[at + i]))
                return std::wstring();
            c = (c << 6) | (in[at + i] & 0x3F);
        }
        // Example: "\xc3\xa9" decodes to (0x03 << 6) | 0x29 = 0xE9, which is kept; "\xc0\xaf"
        // decodes to 0x2F, below 0x80, and is rejected as overlong.
        if (c < least || !isScalarValue(c))
            return std::wstring();
        wide.push_back(wchar_t(c));
        at += length;
    }
    return wide;
}

std::string wideToNarrow(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (const wchar_t w : text) {
        if (w == L'\0')
            break;
        const char32_t c = char32_t(w);
        if (!isScalarValue(c))
            return std::string();
        if (c < 0x80) {
            narrow.push_back(char(c));
        } else if (c < 0x800) {
            narrow.push_back(char(0xC0 | (c >> 6)));
            narrow.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Example: U+20AC gives the bytes 0xE2, 0x82, 0xAC.
            narrow.push_back(char(0xE0 | (c >> 12)));
            narrow.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            narrow.push_back(char(0x80 | (c & 0x3F)));
        } else {
            narrow.push_back(char(0xF0 | (c >> 18)));
            narrow.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            narrow.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            narrow.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return narrow;
}

}  // namespace niTypes

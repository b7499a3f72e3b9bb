#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "nitypes/StringConversion.h"

using niTypes::narrowToWide;
using niTypes::wideToNarrow;

namespace {

// Runs a test body under one LC_CTYPE locale and puts the previous one back.
class CtypeLocale {
public:
    explicit CtypeLocale(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr))
    {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

// Under C as under a UTF-8 locale, UTF-8 converts whole.
TEST(StringConversion, Utf8RoundTripUnderAnyLocale)
{
    const std::string narrow = "Kalibrierung \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80!";
    const std::wstring wide = L"Kalibrierung \u00e9t\u00e9 \u20ac \U0001F600!";
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        SCOPED_TRACE(name);
        CtypeLocale locale(name);
        ASSERT_TRUE(locale.ok());
        EXPECT_EQ(narrowToWide(narrow), wide);
        EXPECT_EQ(wideToNarrow(wide), narrow);
        EXPECT_EQ(narrowToWide("plain"), L"plain");
        // Four bytes per wide character, the most UTF-8 needs, still come back whole.
        EXPECT_EQ(wideToNarrow(std::wstring(5, L'\U0001F600')).size(), 20u);
    }
}

TEST(StringConversion, EmptyAndUnconvertibleGiveEmpty)
{
    CtypeLocale classic("C");
    ASSERT_TRUE(classic.ok());
    EXPECT_EQ(narrowToWide(""), L"");
    EXPECT_EQ(wideToNarrow(L""), "");
    const char* const broken[] = {
        "ok \xff",             // no lead byte
        "caf\x82.txt",         // a code-page letter: a lone continuation byte
        "caf\xe9.txt",         // a Latin-1 letter: a lead byte without its continuation
        "\xc3",                // cut short at the end
        "\xc0\xaf",            // overlong "/"
        "\xe0\x80\xaf",        // overlong "/" in three bytes
        "\xed\xa0\x80",        // a surrogate
        "\xf4\x90\x80\x80",    // above U+10FFFF
    };
    for (const char* text : broken)
        EXPECT_EQ(narrowToWide(text), L"") << text;
    EXPECT_EQ(wideToNarrow(std::wstring(L"ok ") + wchar_t(0xD800)), "");
    EXPECT_EQ(wideToNarrow(std::wstring(L"ok ") + wchar_t(0x110000)), "");
}

TEST(StringConversion, TextEndsAtItsFirstNul)
{
    EXPECT_EQ(narrowToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(wideToNarrow(std::wstring(L"ab\0cd", 5)), "ab");
}

}  // namespace

#pragma once

#include <string>

namespace niTypes {

// Conversions between UTF-8, the encoding of this platform's file names and texts, and wide text, whatever locale
// the environment names (the C library's multibyte conversions follow LC_CTYPE, which under "C" or an
// unknown locale cannot convert a letter outside ASCII). As with the C library's conversions, a text ends at its
// first NUL; a text that does not convert whole gives an empty result.
std::wstring narrowToWide(const std::string& text);
std::string wideToNarrow(const std::wstring& text);

}  // namespace niTypes

#pragma once
// Entry names as the reader reads their bytes.

#include <QString>
#include <QtGlobal>

namespace EntryName {

constexpr quint16 FlagUtf8 = 0x0800;  // general purpose bit 11: the name and comment are UTF-8

// Bytes that are valid UTF-8 read as UTF-8, with or without the flag. Others read as IBM code page 437, the
// format's default for names without the flag, each byte one character of its own, so distinct bytes never read
// as the same name. False for a name flagged UTF-8 that is not valid UTF-8: it has no reading of its own.
bool decode(const char* data, int size, quint16 flags, QString& name);

// Every byte as its IBM code page 437 character (the graphic characters for 0x01-0x1f and 0x7f).
QString fromCodePage437(const char* data, int size);

}  // namespace EntryName

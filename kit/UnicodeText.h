#pragma once
// The program's text, and the one place it changes form. Inside, the kit, the
// core and the programs keep UTF-8 in std::string on every system: on Linux a
// path's bytes are its name, on Windows paths and texts come from the system
// and from Qt as UTF-16 and go back to them as UTF-16 (kit/win/WinApi.h for the
// system's W calls). Only the name announced to the MCU takes the system's ANSI
// code page (kit/CodePage.h).
//
// Windows allows a file name any sequence of 16-bit units, an unpaired
// surrogate among them. Such a unit is kept as the three bytes UTF-8 would give
// its code point (the WTF-8 form), so every name the system can give comes back
// to it unchanged. Bytes that are no UTF-8 at all become U+FFFD on the way to
// UTF-16: one for each maximal bad sequence, as Unicode recommends.

#include <string>
#include <string_view>

class QString;

std::u16string KitUtf16FromUtf8(std::string_view strUtf8);
std::string KitUtf8FromUtf16(std::u16string_view strUtf16);

// Qt's strings are UTF-16: these keep what QString::fromUtf8 and toUtf8 would
// replace (an unpaired surrogate).
QString KitQStringFromUtf8(std::string_view strUtf8);
std::string KitUtf8FromQString(const QString& str);

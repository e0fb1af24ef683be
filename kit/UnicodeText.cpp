#include "kit/UnicodeText.h"

#include <QString>

namespace {
constexpr char16_t REPLACEMENT = 0xFFFD;

bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

void PutUtf8(std::string& str, char32_t c)
{
    if (c < 0x80) {
        str.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        str.push_back(static_cast<char>(0xC0 | (c >> 6)));
        str.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        str.push_back(static_cast<char>(0xE0 | (c >> 12)));
        str.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        str.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        str.push_back(static_cast<char>(0xF0 | (c >> 18)));
        str.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        str.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        str.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
} // namespace

std::u16string KitUtf16FromUtf8(std::string_view strUtf8)
{
    std::u16string strOut;
    strOut.reserve(strUtf8.size());
    std::size_t i = 0;
    while (i < strUtf8.size()) {
        const auto c = static_cast<unsigned char>(strUtf8[i++]);
        if (c < 0x80) {
            strOut.push_back(c);
            continue;
        }
        // The lead byte says how many bytes follow and, for some, a narrower
        // range for the first of them (no overlong forms, nothing past
        // U+10FFFF). ED A0..BF, the surrogates, is let through: WTF-8.
        int nMore = 0;
        char32_t cp = 0;
        unsigned char nLow = 0x80;
        unsigned char nHigh = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            nMore = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nMore = 2;
            cp = c & 0x0F;
            if (c == 0xE0)
                nLow = 0xA0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nMore = 3;
            cp = c & 0x07;
            if (c == 0xF0)
                nLow = 0x90;
            else if (c == 0xF4)
                nHigh = 0x8F;
        } else {
            strOut.push_back(REPLACEMENT);
            continue;
        }
        bool bWhole = true;
        for (int k = 0; k < nMore; ++k) {
            const auto b = i < strUtf8.size() ? static_cast<unsigned char>(strUtf8[i]) : 0;
            if (i >= strUtf8.size() || b < nLow || b > nHigh) {
                // The byte that broke the sequence starts the next one.
                bWhole = false;
                break;
            }
            nLow = 0x80;
            nHigh = 0xBF;
            cp = (cp << 6) | (b & 0x3F);
            ++i;
        }
        if (!bWhole) {
            strOut.push_back(REPLACEMENT);
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            strOut.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            strOut.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            strOut.push_back(static_cast<char16_t>(cp));
        }
    }
    return strOut;
}

std::string KitUtf8FromUtf16(std::u16string_view strUtf16)
{
    std::string strOut;
    strOut.reserve(strUtf16.size());
    for (std::size_t i = 0; i < strUtf16.size(); ++i) {
        const char32_t c = strUtf16[i];
        if (IsHighSurrogate(c) && i + 1 < strUtf16.size() && IsLowSurrogate(strUtf16[i + 1])) {
            PutUtf8(strOut, 0x10000 + ((c - 0xD800) << 10) + (strUtf16[i + 1] - 0xDC00));
            ++i;
        } else {
            PutUtf8(strOut, c); // an unpaired surrogate too, in three bytes
        }
    }
    return strOut;
}

QString KitQStringFromUtf8(std::string_view strUtf8)
{
    const std::u16string str = KitUtf16FromUtf8(strUtf8);
    return QString(reinterpret_cast<const QChar*>(str.data()), static_cast<qsizetype>(str.size()));
}

std::string KitUtf8FromQString(const QString& str)
{
    return KitUtf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(str.utf16()),
                                                static_cast<std::size_t>(str.size())));
}

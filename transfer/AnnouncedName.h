#pragma once
// The name a client socket announces in MSG_START for a packet file, made as
// the reference program makes it, from the path as the system opens it
// (KitPathAsOpened): the whole path in the system's multibyte
// code page (the path's own bytes on Linux; the ANSI code page on Windows,
// where the program itself keeps UTF-8), cut after the last backslash, or
// failing that the last slash, by whole characters of that code page
// (FileNameFromPath), and at most 127 bytes of it, even inside a double-byte
// character. The MCU reads these bytes and nothing else.

#include <string>
#include <string_view>

struct SAnnouncedName
{
    std::string strBytes; // the name field's bytes, at most 127
    // The MCU will see a name other than the file's own: the code page has no
    // character for some of it (the system's default character, '?', stands
    // there: a file the reference program could not even have opened), or it
    // was cut to fit.
    bool bReplaced = false;
    bool bCut = false;
    // The system opens the path under another name than typed (Windows drops
    // a trailing dot or space): the name is the opened file's (KitPathAsOpened).
    bool bOpenedAs = false;
    // The file's own name holds a backslash (a character of a name on Linux),
    // and the name was cut after it, as the reference program cuts every path.
    bool bSplit = false;
    bool IsChanged() const { return bReplaced || bCut || bOpenedAs || bSplit; }
    // The bytes read back in the code page, as UTF-8: what the MCU will show.
    std::string strShown;
};

SAnnouncedName AnnouncedName(std::string_view strTyped);

// The operator's word for a changed name, in the operator's language, with the name the MCU will see:
// "the MCU will see a changed name: ?ukasz.hvp". Empty when nothing changes.
std::string AnnouncedNameNote(const SAnnouncedName& name);

#pragma once
// Message boxes go through one narrow interface: the dialog program shows real
// ones, the terminal tool prints and asks on the terminal, tests answer from a
// script and keep every box they were shown.

#include <string>

#include "kit/WinMacroGuard.h"

// The system's names of the same values, which these replace.
#undef MessageBox
#undef MB_OK
#undef MB_YESNO
#undef MB_ICONHAND
#undef MB_ICONQUESTION
#undef MB_ICONEXCLAMATION
#undef MB_ICONWARNING
#undef MB_ICONINFORMATION
#undef MB_TYPEMASK
#undef MB_ICONMASK
#undef MB_DEFBUTTON1
#undef MB_DEFBUTTON2
#undef MB_DEFMASK
#undef IDOK
#undef IDCANCEL
#undef IDYES
#undef IDNO

enum : unsigned
{
    MB_OK = 0x00,
    MB_YESNO = 0x04,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_TYPEMASK = 0x0F,
    MB_ICONMASK = 0xF0,
    // Which button Enter presses: the first (Yes, OK) unless the second is named.
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFMASK = 0xF00,
    // Ours, beside the system's values: the box opens on a transfer's account,
    // not in answer to what the operator just did, so a key or click already
    // on its way was aimed at something else. The dialog's boxes take no input
    // for a moment after such a box opens; the other boxes ignore the flag.
    MB_UNASKED = 0x1000000,
};

enum : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

class IMessageBoxes
{
public:
    virtual ~IMessageBoxes() = default;
    // Blocks until answered; returns IDOK, IDYES or IDNO, or IDCANCEL for a box
    // closed by CloseBox.
    virtual int MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) = 0;
    // Closes the innermost box these boxes have open and not yet closed, as a
    // question that no longer applies: its MessageBox returns IDCANCEL once its
    // caller's turn comes (boxes opened meanwhile, nested in it, come first).
    // False when no box is open; so for boxes that cannot stay open while
    // anything else happens (a terminal's question, a printed message).
    virtual bool CloseBox() { return false; }
};

void AfxSetAppName(const std::string& strName);
const std::string& AfxGetAppName();

// The boxes used where a caller names none. Not owned.
void AfxSetMessageBoxes(IMessageBoxes* pBoxes);
IMessageBoxes* AfxGetMessageBoxes();

// A box with the application's name as caption; an OK-only box with no icon
// named gets the exclamation icon.
int AfxMessageBox(const std::string& strText, unsigned nType = MB_OK, IMessageBoxes* pBoxes = nullptr);

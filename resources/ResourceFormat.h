#pragma once
// The shape of a declarative dialog template: sizes and positions in dialog
// units, so a layout keeps its proportions with any font and at any DPI
// (app/DialogTemplate.h turns them into pixels and widgets).

#include <span>

#include "kit/WinMacroGuard.h"

// The template's own style bits below, not the system's of the same names.
#undef WS_TABSTOP
#undef WS_GROUP
#undef WS_BORDER
#undef ES_AUTOHSCROLL
#undef PBS_SMOOTH
#undef SS_NOPREFIX
#undef SS_LEFTNOWORDWRAP

enum class EControlKind
{
    Static,    // one or more lines of text
    Icon,      // an icon resource, drawn at the system's large icon size
    IPAddress, // four fields 0..255
    Edit,      // single-line text
    PushButton,
    DefPushButton, // the button Enter activates
    Progress,
};

// Styles a control can carry; only those this program's templates use.
enum : unsigned
{
    WS_TABSTOP = 0x01, // reached with Tab
    WS_GROUP = 0x02,   // starts a group of controls
    WS_BORDER = 0x04,
    ES_AUTOHSCROLL = 0x08,    // text scrolls instead of stopping at the edge
    PBS_SMOOTH = 0x10,        // a continuous bar rather than blocks
    SS_NOPREFIX = 0x20,       // '&' is shown, not taken as a mnemonic
    SS_LEFTNOWORDWRAP = 0x40, // one line, cut at the right edge
};

struct SControlTemplate
{
    int nID;
    EControlKind kind;
    const char* pszText; // for an icon: unused
    int x, y, cx, cy;    // dialog units
    unsigned nStyle;
    int nResourceID = 0; // for an icon: which one
};

struct SDialogTemplate
{
    int nID;
    const char* pszCaption;
    int cx, cy; // client area, dialog units
    const char* pszFaceName;
    int nPointSize;
    std::span<const SControlTemplate> controls; // in tab order
};

struct SStringResource
{
    int nID;
    const char* pszText;
};

struct SIconResource
{
    int nID;
    const char* pszName; // the icon theme name; the PNGs are built in under this name
};

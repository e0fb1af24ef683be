#pragma once
// Builds a dialog from its declarative template (resources/Templates.h) and
// loads the other resources by id.
//
// Dialog units become pixels the way the classic dialog manager does it, from
// the dialog font: x * average character width / 4, y * character height / 8.
// The layout so keeps its proportions with whatever font and DPI it meets.

#include <map>
#include <string>

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QSize>

#include "resources/ResourceFormat.h"

class QDialog;
class QWidget;

// The controls of one dialog by id (IDC_STATIC controls are not in it).
using CDlgItemMap = std::map<int, QWidget*>;

class CDialogTemplate
{
public:
    // The template's font, or where that face does not exist the system's
    // default UI font, at the template's point size.
    static QFont GetDialogFont(const SDialogTemplate& tmpl);
    // The average character width and the character height of a font, in pixels.
    static QSize GetBaseUnits(const QFont& font);
    static QRect MapDialogRect(const QRect& rcDialogUnits, const QSize& baseUnits);

    // Gives pDlg the template's caption, font, fixed size and controls, in tab
    // order, their texts in the operator's language. Returns the controls with an id.
    static CDlgItemMap Create(QDialog* pDlg, const SDialogTemplate& tmpl);
    // As the dialog manager does it: the focus to the template's first
    // enabled tab stop, its text selected so that typing replaces a
    // remembered value.
    static void SetDefaultFocus(const SDialogTemplate& tmpl, const CDlgItemMap& items);
};

// A string of the string table in the operator's language (UTF-8); empty when
// there is none with that id.
std::string LoadStringResource(int nID);
// An icon of the icon table, in all its sizes; null when there is none.
QIcon LoadIconResource(int nID);

#pragma once
// The main dialog's status line as a piece of its own: what it tells of (the
// running transfer, the last one's outcome or the file chosen now), fitted to
// its width, a failure marked by a sign beside it, and the whole text in its
// tooltip and accessible description.

#include <chrono>
#include <string>

#include <QLabel>

#include "app/StatusText.h"

class CRescueClientSocket;
struct SLastTransfer;

// What the dialog knows when the status line is drawn.
struct SStatusSource
{
    // The transfer under way, or null when none is.
    const CRescueClientSocket* pActive = nullptr;
    const SLastTransfer* pLast = nullptr;
    // The status line shows the last transfer's outcome rather than the file
    // chosen now.
    bool bShowOutcome = false;
    std::string strHistoryNote; // that the history missed the last transfer, or empty
    std::string strNameBox;     // the name box's text as it stands
    // The name box's text was typed: a name not finished yet is not said to be missing.
    bool bNameTyped = false;
    // The chosen file's digest and what is published of it, for the idle line.
    SImageDigestView digest;
    SWaitAdvice advice; // when a waiting phase gets its advice
};

// The status line's view of what source says, at the running transfer's last
// snapshot.
SStatusView StatusViewOf(const SStatusSource& source);

// The status line, a label of its own in the room the dialog template gives
// it, with the failure's sign inside its left edge. A text too long for that
// one line takes a second one above it, in the free band under Browse.
class CStatusLine : public QLabel
{
public:
    // Takes the place and the font of pTemplate, the template's
    // status line, which it deletes.
    explicit CStatusLine(QLabel* pTemplate);

    QLabel* GetMark() const { return m_pMark; }

    // Puts a text on the line: fitted to two lines at most, marked beside it
    // when it tells of a failure, whole in its tooltip and accessible
    // description, and only its phase in its accessible name.
    void Show(const SStatusText& text);

private:
    QLabel* m_pMark;
    QRect m_rcLine; // the template's one line; a second grows above it
};

#pragma once
// Answers message boxes from a script and keeps every box it was shown: the one
// thing in the tests that stands in for a person. A box can also stay open
// while events run, as a real one does while the operator reads it.

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kit/MessageBox.h"

struct SShownBox
{
    std::string strText;
    std::string strCaption;
    unsigned nType;        // without MB_UNASKED, which bUnasked keeps
    bool bUnasked = false; // opened on the transfer's account (MB_UNASKED)
    std::string strAtOpen; // what the note said as the box opened (NoteAtOpen)
    int nAlreadyOpen = 0;  // boxes of these that were open when it opened
    bool bClosed = false;  // closed by the program (CloseBox), not answered
};

class CScriptedMessageBoxes : public IMessageBoxes
{
public:
    // Answers given in order; when the script runs out, OK boxes get IDOK and
    // questions get IDNO.
    void Script(std::initializer_list<int> answers)
    {
        for (const int nAnswer : answers)
            m_answers.push_back({nAnswer, {}});
    }
    // The next box in the script stays open, serving events as a real box does,
    // until until() holds (then it is answered nAnswer) or the program closes
    // it. A box still open after the bound is answered and noted as a failure.
    void ScriptHeld(int nAnswer, std::function<bool()> until,
                    std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        m_answers.push_back({nAnswer, std::move(until), bound});
    }
    int MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) override;
    bool CloseBox() override;
    // Every box from now on keeps what note() says at the moment it opens:
    // what the program had already shown, or where a transfer stood.
    void NoteAtOpen(std::function<std::string()> note) { m_note = std::move(note); }

    const std::vector<SShownBox>& Shown() const { return m_shown; }
    std::vector<std::string> Texts() const;
    // Boxes open at this moment: held ones the program has not closed.
    int OpenCount() const
    {
        return static_cast<int>(
            std::count_if(m_open.begin(), m_open.end(), [](const SOpenBox* p) { return !p->bClosed; }));
    }
    void Clear()
    {
        m_shown.clear();
        m_answers.clear();
    }

private:
    struct SAnswer
    {
        int nAnswer;
        std::function<bool()> holdUntil; // empty: answered at once
        std::chrono::milliseconds bound{0};
    };
    struct SOpenBox
    {
        std::size_t nShown; // its entry in m_shown
        bool bClosed;
    };

    std::deque<SAnswer> m_answers;
    std::vector<SShownBox> m_shown;
    std::vector<SOpenBox*> m_open; // innermost last
    std::function<std::string()> m_note;
};

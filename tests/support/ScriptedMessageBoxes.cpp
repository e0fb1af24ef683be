#include "ScriptedMessageBoxes.h"

#include <gtest/gtest.h>

#include "support/PeerProcess.h"

int CScriptedMessageBoxes::MessageBox(const std::string& strText, const std::string& strCaption,
                                      unsigned nType)
{
    const int nAlreadyOpen = OpenCount();
    m_shown.push_back({strText, strCaption, nType & ~static_cast<unsigned>(MB_UNASKED),
                       (nType & MB_UNASKED) != 0, m_note ? m_note() : std::string(), nAlreadyOpen});
    const bool bYesNo = (nType & MB_TYPEMASK) == MB_YESNO;
    if (m_answers.empty())
        return bYesNo ? IDNO : IDOK;
    const SAnswer answer = m_answers.front();
    m_answers.pop_front();
    if (!answer.holdUntil)
        return answer.nAnswer;

    // Open while events run, as a real box's own event loop serves them.
    SOpenBox open{m_shown.size() - 1, false};
    m_open.push_back(&open);
    const bool bEnded = ServeUntil([&] { return open.bClosed || answer.holdUntil(); }, answer.bound);
    std::erase(m_open, &open);
    if (!bEnded)
        ADD_FAILURE() << "the box \"" << strText << "\" was still held open after " << answer.bound.count()
                      << " ms";
    if (open.bClosed) {
        m_shown[open.nShown].bClosed = true;
        return IDCANCEL;
    }
    return answer.nAnswer;
}

bool CScriptedMessageBoxes::CloseBox()
{
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
        if (!(*it)->bClosed) {
            (*it)->bClosed = true;
            return true;
        }
    }
    return false;
}

std::vector<std::string> CScriptedMessageBoxes::Texts() const
{
    std::vector<std::string> out;
    for (const auto& box : m_shown)
        out.push_back(box.strText);
    return out;
}

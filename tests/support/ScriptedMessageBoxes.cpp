#include "ScriptedMessageBoxes.h"

int CScriptedMessageBoxes::MessageBox(const std::string& strText, const std::string& strCaption,
                                      unsigned nType)
{
    m_shown.push_back({strText, strCaption, nType, m_note ? m_note() : std::string()});
    if (!m_answers.empty()) {
        const int nAnswer = m_answers.front();
        m_answers.pop_front();
        return nAnswer;
    }
    return (nType & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
}

std::vector<std::string> CScriptedMessageBoxes::Texts() const
{
    std::vector<std::string> out;
    for (const auto& box : m_shown)
        out.push_back(box.strText);
    return out;
}

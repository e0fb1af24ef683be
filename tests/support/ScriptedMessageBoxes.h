#pragma once
// Answers message boxes from a script and keeps every box it was shown: the one
// thing in the tests that stands in for a person.

#include <deque>
#include <string>
#include <vector>

#include "kit/MessageBox.h"

struct SShownBox
{
    std::string strText;
    std::string strCaption;
    unsigned nType;
};

class CScriptedMessageBoxes : public IMessageBoxes
{
public:
    // Answers given in order; when the script runs out, OK boxes get IDOK and
    // questions get IDNO.
    void Script(std::initializer_list<int> answers) { m_answers.insert(m_answers.end(), answers); }
    int MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) override;

    const std::vector<SShownBox>& Shown() const { return m_shown; }
    std::vector<std::string> Texts() const;
    void Clear()
    {
        m_shown.clear();
        m_answers.clear();
    }

private:
    std::deque<int> m_answers;
    std::vector<SShownBox> m_shown;
};

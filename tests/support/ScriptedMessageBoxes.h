#pragma once
// Answers message boxes from a script and keeps every box it was shown: the one
// thing in the tests that stands in for a person.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kit/MessageBox.h"

struct SShownBox
{
    std::string strText;
    std::string strCaption;
    unsigned nType;
    std::string strAtOpen; // what the note said as the box opened (NoteAtOpen)
};

class CScriptedMessageBoxes : public IMessageBoxes
{
public:
    // Answers given in order; when the script runs out, OK boxes get IDOK and
    // questions get IDNO.
    void Script(std::initializer_list<int> answers) { m_answers.insert(m_answers.end(), answers); }
    int MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) override;
    // Every box from now on keeps what note() says at the moment it opens:
    // what the program had already shown, or where a transfer stood.
    void NoteAtOpen(std::function<std::string()> note) { m_note = std::move(note); }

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
    std::function<std::string()> m_note;
};

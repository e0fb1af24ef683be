#include "kit/MessageBox.h"

#include <cstdio>

namespace {
// Set by each program at start; the kit knows no product.
std::string g_strAppName;

// Without an installed implementation (a bare tool or test), a box is printed
// and answered No: nothing happens that nobody agreed to.
class CStderrMessageBoxes final : public IMessageBoxes
{
public:
    int MessageBox(const std::string& strText, const std::string& strCaption, unsigned nType) override
    {
        if (strCaption.empty())
            std::fprintf(stderr, "%s\n", strText.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", strCaption.c_str(), strText.c_str());
        return (nType & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    }
};
CStderrMessageBoxes g_stderrBoxes;
IMessageBoxes* g_pBoxes = &g_stderrBoxes;
} // namespace

void AfxSetAppName(const std::string& strName)
{
    g_strAppName = strName;
}
const std::string& AfxGetAppName()
{
    return g_strAppName;
}

void AfxSetMessageBoxes(IMessageBoxes* pBoxes)
{
    g_pBoxes = pBoxes ? pBoxes : &g_stderrBoxes;
}
IMessageBoxes* AfxGetMessageBoxes()
{
    return g_pBoxes;
}

int AfxMessageBox(const std::string& strText, unsigned nType, IMessageBoxes* pBoxes)
{
    if ((nType & MB_TYPEMASK) == MB_OK && (nType & MB_ICONMASK) == 0)
        nType |= MB_ICONEXCLAMATION;
    return (pBoxes ? pBoxes : g_pBoxes)->MessageBox(strText, g_strAppName, nType);
}

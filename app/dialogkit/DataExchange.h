#pragma once
// Moves values between a dialog's fields and its controls, in either direction,
// in one place per dialog (its DoDataExchange).

#include <cstdint>
#include <string>

#include "app/dialogkit/DialogTemplate.h"

class CProgressCtrl;

class CDataExchange
{
public:
    CDataExchange(const CDlgItemMap& items, bool bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_items(items)
    {
    }
    // The control with that id; a template without it is a programming error.
    QWidget* GetControl(int nIDC) const;

    const bool m_bSaveAndValidate; // true: controls to fields

private:
    const CDlgItemMap& m_items;
};

// An address control and a 32-bit address, first octet most significant.
void DDX_IPAddress(CDataExchange* pDX, int nIDC, std::uint32_t& dwAddress);
// A text control and a byte string in the system's 8-bit encoding.
void DDX_Text(CDataExchange* pDX, int nIDC, std::string& strValue);
// Binds a progress bar to its handle.
void DDX_Control(CDataExchange* pDX, int nIDC, CProgressCtrl& control);

#include "app/dialogkit/DataExchange.h"

#include <QLineEdit>
#include <QProgressBar>

#include "app/dialogkit/IPAddressCtrl.h"
#include "app/dialogkit/ProgressCtrl.h"
#include "kit/UnicodeText.h"

QWidget* CDataExchange::GetControl(int nIDC) const
{
    const auto it = m_items.find(nIDC);
    Q_ASSERT_X(it != m_items.end(), "CDataExchange", "no control with that id in the template");
    return it == m_items.end() ? nullptr : it->second;
}

void DDX_IPAddress(CDataExchange* pDX, int nIDC, std::uint32_t& dwAddress)
{
    auto* pCtrl = qobject_cast<CIPAddressCtrl*>(pDX->GetControl(nIDC));
    if (!pCtrl)
        return;
    if (pDX->m_bSaveAndValidate)
        dwAddress = pCtrl->GetAddress();
    else
        pCtrl->SetAddress(dwAddress);
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& strValue)
{
    auto* pEdit = qobject_cast<QLineEdit*>(pDX->GetControl(nIDC));
    if (!pEdit)
        return;
    if (pDX->m_bSaveAndValidate)
        strValue = KitUtf8FromQString(pEdit->text());
    else
        pEdit->setText(KitQStringFromUtf8(strValue));
}

void DDX_Control(CDataExchange* pDX, int nIDC, CProgressCtrl& control)
{
    if (!control.GetBar())
        control.Attach(qobject_cast<QProgressBar*>(pDX->GetControl(nIDC)));
}

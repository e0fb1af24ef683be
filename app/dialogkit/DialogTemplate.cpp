#include "app/dialogkit/DialogTemplate.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include "app/dialogkit/IPAddressCtrl.h"
#include "resources/Templates.h"

namespace {
// The templates' texts are marked in this context (resources/Templates.h).
constexpr char RESOURCES_CONTEXT[] = "Resources";

QString Translated(const char* pszText)
{
    return pszText && *pszText ? QCoreApplication::translate(RESOURCES_CONTEXT, pszText) : QString();
}

int MulDivRounded(int nNumber, int nNumerator, int nDenominator)
{
    // Rounded to nearest, as the dialog manager does it.
    const long long n = static_cast<long long>(nNumber) * nNumerator;
    return static_cast<int>((2 * n + nDenominator) / (2 * nDenominator));
}

QWidget* CreateControl(QDialog* pDlg, const SControlTemplate& ctl, const QRect& rc)
{
    const QString strText = Translated(ctl.pszText);
    QWidget* pWidget = nullptr;
    switch (ctl.kind) {
    case EControlKind::Static: {
        auto* pLabel = new QLabel(strText, pDlg);
        // A static control's text starts at its top-left corner and wraps.
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pLabel->setWordWrap(!(ctl.nStyle & SS_LEFTNOWORDWRAP));
        pWidget = pLabel;
        break;
    }
    case EControlKind::Icon: {
        auto* pLabel = new QLabel(pDlg);
        const int nSize = pDlg->style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, pDlg);
        pLabel->setPixmap(LoadIconResource(ctl.nResourceID).pixmap(nSize, nSize));
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Like the classic icon control, it takes the icon's size.
        pLabel->setGeometry(rc.x(), rc.y(), nSize, nSize);
        return pLabel;
    }
    case EControlKind::IPAddress:
        pWidget = new CIPAddressCtrl(pDlg);
        break;
    case EControlKind::Edit: {
        auto* pEdit = new QLineEdit(pDlg);
        pEdit->setFrame((ctl.nStyle & WS_BORDER) != 0);
        pWidget = pEdit;
        break;
    }
    case EControlKind::PushButton:
    case EControlKind::DefPushButton: {
        auto* pButton = new QPushButton(strText, pDlg);
        pButton->setAutoDefault(true);
        pButton->setDefault(ctl.kind == EControlKind::DefPushButton);
        pWidget = pButton;
        break;
    }
    case EControlKind::Progress: {
        auto* pBar = new QProgressBar(pDlg);
        pBar->setTextVisible(false);
        pWidget = pBar;
        break;
    }
    }
    pWidget->setGeometry(rc);
    return pWidget;
}
} // namespace

QFont CDialogTemplate::GetDialogFont(const SDialogTemplate& tmpl)
{
    const QString strFace = QString::fromUtf8(tmpl.pszFaceName);
    QFont font = QFontDatabase::families().contains(strFace)
                     ? QFont(strFace)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(tmpl.nPointSize);
    return font;
}

QSize CDialogTemplate::GetBaseUnits(const QFont& font)
{
    const QFontMetrics fm(font);
    const int nAlphabet =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((nAlphabet / 26 + 1) / 2, fm.height());
}

QRect CDialogTemplate::MapDialogRect(const QRect& rc, const QSize& base)
{
    return QRect(MulDivRounded(rc.x(), base.width(), 4), MulDivRounded(rc.y(), base.height(), 8),
                 MulDivRounded(rc.width(), base.width(), 4), MulDivRounded(rc.height(), base.height(), 8));
}

CDlgItemMap CDialogTemplate::Create(QDialog* pDlg, const SDialogTemplate& tmpl)
{
    const QFont font = GetDialogFont(tmpl);
    const QSize base = GetBaseUnits(font);
    pDlg->setFont(font);
    pDlg->setWindowTitle(Translated(tmpl.pszCaption));
    pDlg->setFixedSize(MapDialogRect(QRect(0, 0, tmpl.cx, tmpl.cy), base).size());

    CDlgItemMap items;
    QWidget* pPrevTabStop = nullptr;
    QLabel* pPrevLabel = nullptr;
    for (const SControlTemplate& ctl : tmpl.controls) {
        QWidget* pWidget = CreateControl(pDlg, ctl, MapDialogRect(QRect(ctl.x, ctl.y, ctl.cx, ctl.cy), base));
        // As the dialog manager pairs them: a label names the control that
        // follows it, for its mnemonic and for accessibility tools.
        if (pPrevLabel && (ctl.nStyle & WS_TABSTOP))
            pPrevLabel->setBuddy(pWidget);
        pPrevLabel = ctl.kind == EControlKind::Static && ctl.nID == IDC_STATIC
                         ? qobject_cast<QLabel*>(pWidget)
                         : nullptr;
        if (ctl.nStyle & WS_TABSTOP) {
            if (pPrevTabStop)
                QWidget::setTabOrder(pPrevTabStop, pWidget);
            pPrevTabStop = pWidget;
        } else if (ctl.kind != EControlKind::Static && ctl.kind != EControlKind::Icon) {
            pWidget->setFocusPolicy(Qt::NoFocus);
        }
        if (ctl.nID != IDC_STATIC)
            items[ctl.nID] = pWidget;
    }
    return items;
}

void CDialogTemplate::SetDefaultFocus(const SDialogTemplate& tmpl, const CDlgItemMap& items)
{
    for (const SControlTemplate& ctl : tmpl.controls) {
        const auto it = items.find(ctl.nID);
        QWidget* pItem = it == items.end() ? nullptr : it->second;
        if (!(ctl.nStyle & WS_TABSTOP) || !pItem || !pItem->isEnabled())
            continue;
        pItem->setFocus(Qt::TabFocusReason);
        if (auto* pEdit = qobject_cast<QLineEdit*>(pItem->focusProxy() ? pItem->focusProxy() : pItem))
            pEdit->selectAll();
        return;
    }
}

std::string LoadStringResource(int nID)
{
    for (const SStringResource& s : g_stringTable)
        if (s.nID == nID)
            return Translated(s.pszText).toStdString();
    return {};
}

QIcon LoadIconResource(int nID)
{
    QIcon icon;
    for (const SIconResource& res : g_iconTable) {
        if (res.nID != nID)
            continue;
        for (int nSize : g_iconSizes)
            icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/%2.png")
                             .arg(nSize)
                             .arg(QLatin1String(res.pszName)),
                         QSize(nSize, nSize));
    }
    return icon;
}

#include "app/IPAddressCtrl.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {
constexpr unsigned MAX_OCTET = 255;
} // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* pParent) : QWidget(pParent)
{
    auto* pValidator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        auto* pField = new QLineEdit(this);
        pField->setFrame(false);
        pField->setAlignment(Qt::AlignCenter);
        pField->setMaxLength(3);
        pField->setValidator(pValidator);
        // Tab enters the control at its first field and leaves it from any;
        // '.' and the arrows move within it.
        pField->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        pField->installEventFilter(this);
        connect(pField, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        m_fields[i] = pField;
        if (i < 3) {
            auto* pDot = new QLabel(QStringLiteral("."), this);
            pDot->setAlignment(Qt::AlignCenter);
            m_dots[i] = pDot;
        }
    }
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_fields[0]);
    // The frame shows focus for whichever field has it.
    connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
}

std::uint32_t CIPAddressCtrl::GetAddress() const
{
    std::uint32_t dwAddress = 0;
    for (const QLineEdit* pField : m_fields) {
        const unsigned nValue = pField->text().isEmpty() ? 0u : pField->text().toUInt();
        dwAddress = (dwAddress << 8) | std::min(nValue, MAX_OCTET);
    }
    return dwAddress;
}

void CIPAddressCtrl::SetAddress(std::uint32_t dwAddress)
{
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number((dwAddress >> (8 * (3 - i))) & 0xFF));
}

QString CIPAddressCtrl::GetText() const
{
    QStringList parts;
    for (const QLineEdit* pField : m_fields)
        parts << pField->text();
    return parts.join(QLatin1Char('.'));
}

QSize CIPAddressCtrl::sizeHint() const
{
    const QFontMetrics fm(font());
    const int nFrame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    return QSize(4 * fm.horizontalAdvance(QStringLiteral("0000")) +
                     3 * fm.horizontalAdvance(QLatin1Char('.')) + nFrame,
                 m_fields[0]->sizeHint().height() + nFrame);
}

void CIPAddressCtrl::OnFieldEdited(int nField)
{
    QLineEdit* pField = m_fields[nField];
    if (pField->text().toUInt() > MAX_OCTET)
        pField->setText(QString::number(MAX_OCTET));
    if (pField->text().size() == 3 && pField->cursorPosition() == 3 && nField < 3)
        MoveTo(nField + 1, true, false);
}

void CIPAddressCtrl::MoveTo(int nField, bool bSelectAll, bool bAtEnd)
{
    QLineEdit* pField = m_fields[nField];
    pField->setFocus(Qt::OtherFocusReason);
    if (bSelectAll)
        pField->selectAll();
    else
        pField->setCursorPosition(bAtEnd ? static_cast<int>(pField->text().size()) : 0);
}

int CIPAddressCtrl::FieldOf(const QObject* pObject) const
{
    for (int i = 0; i < 4; ++i)
        if (m_fields[i] == pObject)
            return i;
    return -1;
}

bool CIPAddressCtrl::eventFilter(QObject* pObject, QEvent* pEvent)
{
    const int nField = FieldOf(pObject);
    if (nField < 0 || pEvent->type() != QEvent::KeyPress)
        return QWidget::eventFilter(pObject, pEvent);
    const auto* pKey = static_cast<QKeyEvent*>(pEvent);
    const QLineEdit* pField = m_fields[nField];
    const bool bPlainCursor = !pField->hasSelectedText();
    const int nPos = pField->cursorPosition();
    switch (pKey->key()) {
    case Qt::Key_Period:
        // A field just entered (all of it selected, as after a third digit)
        // takes the '.' typed out of habit without moving on again.
        if (nField < 3 && !pField->text().isEmpty() && pField->selectedText() != pField->text())
            MoveTo(nField + 1, true, false);
        return true; // never typed into a field
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        if (bPlainCursor && nPos == 0 && nField > 0) {
            MoveTo(nField - 1, false, true);
            return true;
        }
        break;
    case Qt::Key_Right:
        if (bPlainCursor && nPos == pField->text().size() && nField < 3) {
            MoveTo(nField + 1, false, false);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(pObject, pEvent);
}

void CIPAddressCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.rect = rect();
    opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (isAncestorOf(QApplication::focusWidget()))
        opt.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &painter, this);
}

void CIPAddressCtrl::resizeEvent(QResizeEvent*)
{
    LayoutFields();
}

void CIPAddressCtrl::changeEvent(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::StyleChange)
        LayoutFields();
    QWidget::changeEvent(pEvent);
}

void CIPAddressCtrl::LayoutFields()
{
    const int nFrame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const QRect rcInner = rect().adjusted(nFrame, nFrame, -nFrame, -nFrame);
    const int nDot = fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2;
    const int nFieldWidth = (rcInner.width() - 3 * nDot) / 4;
    int x = rcInner.left();
    for (int i = 0; i < 4; ++i) {
        m_fields[i]->setGeometry(x, rcInner.top(), nFieldWidth, rcInner.height());
        x += nFieldWidth;
        if (i < 3) {
            m_dots[i]->setGeometry(x, rcInner.top(), nDot, rcInner.height());
            x += nDot;
        }
    }
}

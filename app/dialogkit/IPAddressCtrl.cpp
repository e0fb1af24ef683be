#include "app/dialogkit/IPAddressCtrl.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

#include "kit/IPv4Text.h"
#include "protocol/Messages.h"

namespace {
constexpr unsigned MAX_OCTET = 255;
constexpr int MAX_DIGITS = 3;

bool IsDigits(const QString& str)
{
    return std::all_of(str.begin(), str.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
}
} // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* pParent) : QWidget(pParent)
{
    for (int i = 0; i < 4; ++i) {
        auto* pField = new QLineEdit(this);
        pField->setFrame(false);
        pField->setAlignment(Qt::AlignCenter);
        // No validator and no length limit: a pasted address must arrive whole
        // to be spread over the fields. OnFieldEdited keeps each field to 0..255.
        pField->setAccessibleName(tr("MCU IP address, part %1 of 4").arg(i + 1));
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
    setAccessibleName(tr("MCU IP address"));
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
    for (int i = 0; i < 4; ++i) {
        m_accepted[i] = QString::number((dwAddress >> (8 * (3 - i))) & 0xFF);
        m_fields[i]->setText(m_accepted[i]);
    }
}

QString CIPAddressCtrl::GetText() const
{
    QStringList parts;
    for (const QLineEdit* pField : m_fields)
        parts << pField->text();
    return parts.join(QLatin1Char('.'));
}

std::optional<int> CIPAddressCtrl::FirstEmptyField() const
{
    const auto empty = [](const QLineEdit* pField) { return pField->text().isEmpty(); };
    if (std::all_of(m_fields.begin(), m_fields.end(), empty))
        return std::nullopt;
    for (int i = 0; i < static_cast<int>(m_fields.size()); ++i)
        if (empty(m_fields[i]))
            return i;
    return std::nullopt;
}

QSize CIPAddressCtrl::sizeHint() const
{
    const QFontMetrics fm(font());
    const int nFrame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    return QSize(4 * fm.horizontalAdvance(QStringLiteral("0000")) +
                     3 * fm.horizontalAdvance(QLatin1Char('.')) + nFrame,
                 m_fields[0]->sizeHint().height() + nFrame);
}

QString CIPAddressCtrl::RangeText(const QString& strRefused)
{
    return tr("%1 is not allowed here: each part of the address is a number from 0 to 255.").arg(strRefused);
}

QString CIPAddressCtrl::ZeroText(const QString& strRefused)
{
    return tr("%1 is not allowed here: write each part of the address without leading zeros (10, not 010), "
              "since some programs read 010 as 8.")
        .arg(strRefused);
}

std::optional<std::uint32_t> CIPAddressCtrl::ParseDotted(const QString& strText)
{
    return KitParseIPv4(strText.toStdString());
}

QString CIPAddressCtrl::PortText(const QString& strRefused, unsigned nPort)
{
    return tr("%1 is not allowed here: the MCU's rescue port is always %2, and this names port %3.")
        .arg(strRefused)
        .arg(RESCUE_PORT)
        .arg(nPort);
}

QString CIPAddressCtrl::PortTakenText(const QString& strAddress)
{
    return tr("The port is always %1: the address %2 is taken without it.").arg(RESCUE_PORT).arg(strAddress);
}

QString CIPAddressCtrl::NotAnAddressText(const QString& strRefused)
{
    return tr("%1 is not allowed here: paste one IPv4 address, four numbers from 0 to 255 joined by dots, "
              "like 192.168.1.20.")
        .arg(strRefused);
}

bool CIPAddressCtrl::TakePaste(int nField, const QString& strText)
{
    if (TakeWholeAddress(strText))
        return true;
    const std::string str = strText.toStdString();
    const QString strShown = QString::fromStdString(std::string(KitIPv4Trimmed(str)));
    if (strShown.isEmpty() || IsDigits(strShown))
        return false;
    // A copy from a browser or a log brings the port: the rescue port is the
    // only one this program speaks to, so that one is dropped, and said.
    if (const std::optional<SIPv4WithPort> withPort = KitReadIPv4WithPort(str)) {
        if (withPort->nPort != RESCUE_PORT) {
            RefuseSaying(nField, PortText(strShown, withPort->nPort));
            return true;
        }
        SetAddress(withPort->nAddress);
        MoveTo(3, false, true);
        QLineEdit* pField = m_fields[3];
        const QString strNote = PortTakenText(QString::fromStdString(KitIPv4Text(withPort->nAddress)));
        QToolTip::showText(pField->mapToGlobal(QPoint(0, pField->height())), strNote, pField);
        emit valueNoted(strNote);
        return true;
    }
    std::uint32_t dwIgnored = 0;
    switch (KitReadIPv4(str, dwIgnored)) {
    case EIPv4Fault::LeadingZero:
        RefuseSaying(nField, ZeroText(strShown));
        break;
    case EIPv4Fault::AboveMaximum:
        RefuseSaying(nField, RangeText(strShown));
        break;
    default:
        RefuseSaying(nField, NotAnAddressText(strShown));
        break;
    }
    return true;
}

bool CIPAddressCtrl::TakeWholeAddress(const QString& strText)
{
    const auto dwAddress = ParseDotted(strText);
    if (!dwAddress)
        return false;
    SetAddress(*dwAddress);
    MoveTo(3, false, true);
    return true;
}

void CIPAddressCtrl::Refuse(int nField, const QString& strShown, EIPv4Fault fault)
{
    if (strShown.isEmpty() || (fault != EIPv4Fault::AboveMaximum && fault != EIPv4Fault::LeadingZero))
        RefuseSaying(nField, QString());
    else
        RefuseSaying(nField, fault == EIPv4Fault::LeadingZero ? ZeroText(strShown) : RangeText(strShown));
}

void CIPAddressCtrl::RefuseSaying(int nField, const QString& strTip)
{
    QLineEdit* pField = m_fields[nField];
    pField->setText(m_accepted[nField]);
    pField->setCursorPosition(static_cast<int>(m_accepted[nField].size()));
    m_strTyped.clear();
    if (strTip.isEmpty())
        return;
    QToolTip::showText(pField->mapToGlobal(QPoint(0, pField->height())), strTip, pField);
    emit valueRefused(strTip);
}

void CIPAddressCtrl::OnFieldEdited(int nField)
{
    QLineEdit* pField = m_fields[nField];
    const QString strText = pField->text();
    // A whole address, pasted or typed in one go, fills all four fields;
    // any other paste that is more than a number is refused with its reason.
    if (TakePaste(nField, strText))
        return;
    if (!IsDigits(strText) || strText.size() > MAX_DIGITS) {
        Refuse(nField, strText.trimmed());
        return;
    }
    if (strText.toUInt() > MAX_OCTET) {
        Refuse(nField, strText);
        return;
    }
    m_accepted[nField] = strText;
    if (strText.size() == MAX_DIGITS && pField->cursorPosition() == MAX_DIGITS && nField < 3)
        MoveTo(nField + 1, true, false);
}

void CIPAddressCtrl::TypeDigit(int nField, QChar digit)
{
    QLineEdit* pField = m_fields[nField];
    QString strText = pField->text();
    int nCaret = pField->cursorPosition();
    if (pField->hasSelectedText()) {
        nCaret = pField->selectionStart();
        strText.replace(nCaret, pField->selectedText().size(), digit);
    } else if (strText == QLatin1String("0")) {
        // The default 0 is a placeholder, not a digit to type in front of.
        strText = digit;
        nCaret = 0;
    } else if (strText.size() >= MAX_DIGITS) {
        if (nField < 3) {
            // A full field: the digit starts the next one, as typing on
            // after a third digit does.
            MoveTo(nField + 1, true, false);
            TypeDigit(nField + 1, digit);
        } else if (!m_strTyped.contains(QLatin1Char('.'))) {
            Refuse(nField, strText.insert(nCaret, digit));
        }
        // Otherwise a dotted address is being typed from here; it is taken
        // whole once complete, and the last field has nowhere to move on to.
        return;
    } else {
        strText.insert(nCaret, digit);
    }
    ++nCaret;
    if (strText.toUInt() > MAX_OCTET) {
        Refuse(nField, strText);
        return;
    }
    pField->setText(strText);
    pField->setCursorPosition(nCaret);
    m_accepted[nField] = strText;
    if (strText.size() == MAX_DIGITS && nCaret == MAX_DIGITS && nField < 3)
        MoveTo(nField + 1, true, false);
}

void CIPAddressCtrl::MoveTo(int nField, bool bSelectAll, bool bAtEnd)
{
    QLineEdit* pField = m_fields[nField];
    m_nClickedField = -1;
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
    if (nField < 0)
        return QWidget::eventFilter(pObject, pEvent);
    QLineEdit* pField = m_fields[nField];
    switch (pEvent->type()) {
    case QEvent::FocusIn: {
        // Moves inside the control keep what has been typed so far; coming
        // in from elsewhere starts afresh with the field's text selected.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(pEvent)->reason();
        if (reason == Qt::OtherFocusReason)
            break;
        m_strTyped.clear();
        if (reason != Qt::MouseFocusReason) {
            m_nClickedField = -1;
            pField->selectAll();
        }
        break;
    }
    case QEvent::FocusOut:
        // Coming back by click later is a first click again.
        if (!isAncestorOf(QApplication::focusWidget()))
            m_nClickedField = -1;
        break;
    case QEvent::MouseButtonPress:
        // A first click into a field selects its number, whether or not the
        // field had the focus already (it has at start-up); the click itself
        // places the caret first, so the selection comes on release.
        if (static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton && m_nClickedField != nField)
            m_nSelectOnRelease = nField;
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(pEvent)->button() != Qt::LeftButton)
            break;
        // A drag across the digits keeps the operator's own selection.
        if (m_nSelectOnRelease == nField && !pField->hasSelectedText())
            pField->selectAll();
        m_nSelectOnRelease = -1;
        m_nClickedField = nField;
        m_strTyped.clear();
        break;
    case QEvent::KeyPress: {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        if (pKey->matches(QKeySequence::Paste)) {
            if (TakePaste(nField, QGuiApplication::clipboard()->text()))
                return true;
            break;
        }
        const bool bPlainCursor = !pField->hasSelectedText();
        const int nPos = pField->cursorPosition();
        switch (pKey->key()) {
        case Qt::Key_Period:
        case Qt::Key_Space:
            if (!m_strTyped.isEmpty())
                m_strTyped += QLatin1Char('.');
            // A field just entered (all of it selected, as after a third digit)
            // takes the '.' typed out of habit without moving on again.
            if (nField < 3 && !pField->text().isEmpty() && pField->selectedText() != pField->text())
                MoveTo(nField + 1, true, false);
            return true; // never typed into a field
        case Qt::Key_Backspace:
        case Qt::Key_Left:
            m_strTyped.clear();
            if (bPlainCursor && nPos == 0 && nField > 0) {
                MoveTo(nField - 1, false, true);
                return true;
            }
            break;
        case Qt::Key_Right:
            m_strTyped.clear();
            if (bPlainCursor && nPos == pField->text().size() && nField < 3) {
                MoveTo(nField + 1, false, false);
                return true;
            }
            break;
        default: {
            const bool bPlainKey =
                !(pKey->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            const QString strKey = pKey->text();
            if (bPlainKey && strKey.size() == 1 && strKey[0] >= u'0' && strKey[0] <= u'9') {
                m_strTyped += strKey;
                // What has been typed since the control was entered wins once it
                // is a whole address, wherever it began.
                if (!TakeWholeAddress(m_strTyped))
                    TypeDigit(nField, strKey[0]);
                return true;
            }
            if (!strKey.isEmpty())
                m_strTyped.clear();
            break;
        }
        }
        break;
    }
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

#pragma once
// An IPv4 address entry of four fields 0..255 that takes input as a technician
// types it, and gives exactly what was typed: a field entered by Tab, or by a
// first click into it, has its text selected, so typing replaces it; a second
// click places the caret, to mend one digit. A digit typed into a field that
// shows the default 0 replaces it; one typed into a full field replaces the
// selection, or else moves on to the next field. '.', Space or a third digit
// moves to the next field; Backspace and the arrow keys cross field borders; a
// whole dotted address typed (from any field, the caret anywhere) or pasted
// into any field fills all four. A value above 255 is refused with a tooltip
// naming the range, never clamped behind the operator's back, and no typed
// digit vanishes without one. An empty field reads as 0. Tab enters and leaves
// it as one control.

#include <array>
#include <cstdint>
#include <optional>

#include <QString>
#include <QWidget>

#include "kit/IPv4Text.h"

class QLabel;
class QLineEdit;

class CIPAddressCtrl : public QWidget
{
    Q_OBJECT
public:
    explicit CIPAddressCtrl(QWidget* pParent = nullptr);

    // First octet in the most significant byte.
    std::uint32_t GetAddress() const;
    void SetAddress(std::uint32_t dwAddress);
    // The fields as shown, joined by dots ("10..0.1" when one is empty).
    QString GetText() const;
    // The first field left empty (0 to 3), or nothing when all four or none
    // are: an address typed in part, which the exchange would read as if
    // its empty fields were 0.
    std::optional<int> FirstEmptyField() const;
    // The fields themselves, for accessibility tools and tests.
    QLineEdit* GetField(int nField) const { return m_fields[nField]; }

    QSize sizeHint() const override;

    // The text of the tooltip shown when a value is refused.
    static QString RangeText(const QString& strRefused);
    // ... and when a pasted address has a part with a leading zero.
    static QString ZeroText(const QString& strRefused);
    // A pasted address with a port: the MCU's rescue port is fixed.
    static QString PortText(const QString& strRefused, unsigned nPort);
    static QString PortTakenText(const QString& strAddress);
    // Any other paste that is not one address.
    static QString NotAnAddressText(const QString& strRefused);
    // A whole dotted address, spelt as kit/IPv4Text.h reads it; nothing
    // otherwise.
    static std::optional<std::uint32_t> ParseDotted(const QString& strText);

signals:
    // A typed or pasted value was refused; the tooltip says why.
    void valueRefused(const QString& strText);
    // A pasted value was taken, but not all of it; the tooltip says what.
    void valueNoted(const QString& strText);

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void OnFieldEdited(int nField);
    // A digit typed into a field: placed as described above; always handled.
    void TypeDigit(int nField, QChar digit);
    bool TakeWholeAddress(const QString& strText);
    // The tooltip says why when the fault is one of the numbers'.
    void Refuse(int nField, const QString& strShown, EIPv4Fault fault = EIPv4Fault::AboveMaximum);
    // Puts the field back and says strTip, when not empty, beside it.
    void RefuseSaying(int nField, const QString& strTip);
    // Pasted text that is more than a field's own number: taken as an
    // address (with a port of 7777 dropped, and said), or refused with the
    // reason. False for digits and for nothing, which the field takes.
    bool TakePaste(int nField, const QString& strText);
    void MoveTo(int nField, bool bSelectAll, bool bAtEnd);
    int FieldOf(const QObject* pObject) const;
    void LayoutFields();

    std::array<QLineEdit*, 4> m_fields{};
    std::array<QString, 4> m_accepted; // each field's last good text
    std::array<QLabel*, 3> m_dots{};
    // What was typed since the control was entered, dots included: an address
    // typed whole, starting in any field, fills all four once complete.
    QString m_strTyped;
    int m_nSelectOnRelease = -1; // the field a first click is entering
    // The field the last click went into; a click into it again is a second
    // click, which places the caret. Any other way into a field resets it.
    int m_nClickedField = -1;
};

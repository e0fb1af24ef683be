#pragma once
// An IPv4 address entry of four fields 0..255 that behaves like the common
// address control: '.' or a third digit moves to the next field, a value above
// 255 becomes 255, an empty field reads as 0, Backspace and the arrow keys
// cross field borders. Tab enters and leaves it as one control.

#include <array>
#include <cstdint>

#include <QWidget>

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

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void OnFieldEdited(int nField);
    void MoveTo(int nField, bool bSelectAll, bool bAtEnd);
    int FieldOf(const QObject* pObject) const;
    void LayoutFields();

    std::array<QLineEdit*, 4> m_fields{};
    std::array<QLabel*, 3> m_dots{};
};

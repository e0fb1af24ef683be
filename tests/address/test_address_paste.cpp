// The table's spellings pasted into the dialog's address control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "AddressRows.h"
#include "app/IPAddressCtrl.h"

TEST(AddressEntry, ThePasteTakesWhatTheTableSaysAndSaysWhyNumbersAreRefused)
{
    QWidget window;
    QLineEdit before(&window);
    CIPAddressCtrl ctrl(&window);
    before.setGeometry(0, 0, 160, 24);
    ctrl.setGeometry(0, 30, 160, 24);
    QWidget::setTabOrder(&before, &ctrl);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QStringList refused;
    QObject::connect(&ctrl, &CIPAddressCtrl::valueRefused, [&](const QString& str) { refused << str; });

    for (const SAddressRow& row : g_addressRows) {
        SCOPED_TRACE(row.pszText);
        ctrl.SetAddress(0x01020304);
        refused.clear();
        before.setFocus();
        QTest::keyClick(&before, Qt::Key_Tab);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(row.pszText));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(ctrl.GetText().toStdString(), row.pszPaste ? row.pszPaste : "1.2.3.4");
        EXPECT_EQ(CIPAddressCtrl::ParseDotted(QString::fromUtf8(row.pszText)).has_value(),
                  row.form == EIPv4Form::Address && row.fault == EIPv4Fault::None);
        // A refused number is said; other text is simply not taken.
        const QString strShown = QString::fromUtf8(row.pszText).trimmed();
        QStringList tips;
        if (row.form == EIPv4Form::Address && row.fault == EIPv4Fault::LeadingZero)
            tips << CIPAddressCtrl::ZeroText(strShown);
        if (row.form == EIPv4Form::Address && row.fault == EIPv4Fault::AboveMaximum)
            tips << CIPAddressCtrl::RangeText(strShown);
        EXPECT_EQ(refused, tips);
    }
}

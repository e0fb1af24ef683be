// The table's spellings pasted into the dialog's address control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "AddressRows.h"
#include "app/dialogkit/IPAddressCtrl.h"

TEST(AddressEntry, ThePasteTakesWhatTheTableSaysAndSaysWhyAnythingElseIsRefused)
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
    QStringList refused, noted;
    QObject::connect(&ctrl, &CIPAddressCtrl::valueRefused, [&](const QString& str) { refused << str; });
    QObject::connect(&ctrl, &CIPAddressCtrl::valueNoted, [&](const QString& str) { noted << str; });

    for (const SAddressRow& row : g_addressRows) {
        SCOPED_TRACE(row.pszText);
        ctrl.SetAddress(0x01020304);
        refused.clear();
        noted.clear();
        before.setFocus();
        QTest::keyClick(&before, Qt::Key_Tab);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(row.pszText));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(ctrl.GetText().toStdString(), row.pszPaste ? row.pszPaste : "1.2.3.4");
        EXPECT_EQ(CIPAddressCtrl::ParseDotted(QString::fromUtf8(row.pszText)).has_value(),
                  row.form == EIPv4Form::Address && row.fault == EIPv4Fault::None);
        // Every refusal says why, naming what was pasted: a number, a port,
        // or that it is not one address.
        // Shown as the kit reads it: only ASCII space around it is dropped.
        const QString strShown = QString::fromStdString(std::string(KitIPv4Trimmed(row.pszText)));
        if (row.pszPaste) {
            EXPECT_TRUE(refused.isEmpty()) << refused.join('|').toStdString();
        } else {
            ASSERT_EQ(refused.size(), 1);
            EXPECT_TRUE(refused[0].startsWith(strShown + " is not allowed here: "))
                << refused[0].toStdString();
            if (row.form == EIPv4Form::Address && row.fault == EIPv4Fault::LeadingZero)
                EXPECT_EQ(refused[0], CIPAddressCtrl::ZeroText(strShown));
            if (row.form == EIPv4Form::Address && row.fault == EIPv4Fault::AboveMaximum)
                EXPECT_EQ(refused[0], CIPAddressCtrl::RangeText(strShown));
        }
        const bool bPort = strShown.endsWith(":7777") && row.pszPaste;
        EXPECT_EQ(noted, bPort ? QStringList{CIPAddressCtrl::PortTakenText(QString::fromUtf8(row.pszPaste))}
                               : QStringList{});
        if (strShown.endsWith(":80"))
            EXPECT_EQ(refused.value(0), CIPAddressCtrl::PortText(strShown, 80));
    }
}

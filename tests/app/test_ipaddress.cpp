// The address control as a person types into it.

#include <QApplication>
#include <QTest>

#include "AppTestSupport.h"
#include "app/IPAddressCtrl.h"

namespace {
struct STyping
{
    const char* pszName;
    const char* pszKeys; // '\b' is Backspace
    const char* pszShown;
    std::uint32_t dwAddress;
};

void PrintTo(const STyping& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class CAddressTypingTest : public ::testing::TestWithParam<STyping>
{
};

// Typed into an empty control entered with Tab.
const STyping g_typing[] = {
    {"Dotted", "192.168.1.20", "192.168.1.20", 0xC0A80114},
    {"ThirdDigitMovesOn", "1921681", "192.168.1.", 0xC0A80100},
    {"DotAfterThirdDigitIsSwallowed", "127.0.0.1", "127.0.0.1", 0x7F000001},
    {"AboveMaximumBecomes255", "300.1.2.999", "255.1.2.255", 0xFF0102FF},
    {"EmptyFieldsReadAsZero", "10.", "10...", 0x0A000000},
    {"NothingTypedReadsAsZero", "", "...", 0},
    {"DotInEmptyFieldStays", "1..2", "1.2..", 0x01020000},
    {"BackspaceCrossesBack", "12.3\b\b5", "125...", 0x7D000000},
    {"DotInLastFieldIgnored", "1.2.3.4.5", "1.2.3.45", 0x0102032D},
    {"OnlyDigitsTaken", "1a2.b3-", "12.3..", 0x0C030000},
};

TEST_P(CAddressTypingTest, TypedKeysGiveAddress)
{
    const STyping& c = GetParam();
    CIPAddressCtrl ctrl;
    ctrl.resize(160, 24);
    ctrl.show();
    ctrl.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ctrl));
    ctrl.setFocus(Qt::TabFocusReason);
    TypeAtFocus(QString::fromLatin1(c.pszKeys));
    EXPECT_EQ(ctrl.GetText().toStdString(), c.pszShown);
    EXPECT_EQ(ctrl.GetAddress(), c.dwAddress);
}

INSTANTIATE_TEST_SUITE_P(Keys, CAddressTypingTest, ::testing::ValuesIn(g_typing),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(CAddressCtrlTest, SetAddressShowsFirstOctetFirst)
{
    CIPAddressCtrl ctrl;
    for (const std::uint32_t dw : {0u, 0x7F000001u, 0xC0A80114u, 0xFFFFFFFFu}) {
        ctrl.SetAddress(dw);
        EXPECT_EQ(ctrl.GetAddress(), dw);
    }
    ctrl.SetAddress(0xC0A80114u);
    EXPECT_EQ(ctrl.GetText().toStdString(), "192.168.1.20");
    ctrl.SetAddress(0);
    EXPECT_EQ(ctrl.GetText().toStdString(), "0.0.0.0");
}
} // namespace

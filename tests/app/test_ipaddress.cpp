// The address control as a person types into it.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "AppTestSupport.h"
#include "app/dialogkit/IPAddressCtrl.h"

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
    {"AboveMaximumIsRefused", "300.1.2.999", "30.1.2.99", 0x1E010263},
    {"EmptyFieldsReadAsZero", "10.", "10...", 0x0A000000},
    {"NothingTypedReadsAsZero", "", "...", 0},
    {"DotInEmptyFieldStays", "1..2", "1.2..", 0x01020000},
    {"BackspaceCrossesBack", "12.3\b\b5", "125...", 0x7D000000},
    {"DotInLastFieldIgnored", "1.2.3.4.5", "1.2.3.45", 0x0102032D},
    {"OnlyDigitsTaken", "1a2.b3-", "12.3..", 0x0C030000},
    {"SpaceMovesOnLikeADot", "10 0 0 7", "10.0.0.7", 0x0A000007},
    {"BackspaceInAnEmptyFieldGoesBack", "1.2.\b\b3", "1.3..", 0x01030000},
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

// How the operator gets into the control and what they put in: the control
// holds 0.0.0.0 (a first run) or an earlier address beforehand, and the keys
// are typed wherever the entry left the caret.
enum class EEntry
{
    Tab,
    Click,            // a first click into a field
    FocusedThenClick, // the caret already in the field (it is at start-up), then a click
    ClickTwice,       // a second click, which places the caret
};

// Where in the field a click lands.
enum class EWhere
{
    Middle, // a little left of the centre: the left half of a lone 0, inside "127"
    End,    // right of the digits
};

struct SEntry
{
    const char* pszName;
    std::uint32_t dwBefore;
    EEntry eEntry;
    int nField; // clicked into (a Tab enters the first)
    EWhere eWhere;
    const char* pszKeys;  // typed; '\b' is Backspace
    const char* pszPaste; // then pasted with the keyboard, if set
    const char* pszShown;
    const char* pszRefused; // the value the tooltip names, if one is refused
};

void PrintTo(const SEntry& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class CAddressEntryTest : public ::testing::TestWithParam<SEntry>
{
};

constexpr std::uint32_t EARLIER = 0x0A141E28; // 10.20.30.40
constexpr std::uint32_t LOCAL2 = 0x7F000002;  // 127.0.0.2

const SEntry g_entries[] = {
    {"ClickOnFirstRunThenType", 0, EEntry::Click, 0, EWhere::End, "127.0.0.1", nullptr, "127.0.0.1", nullptr},
    // The caret is in the first field at start-up; a click on the left half
    // of its 0 must not put the digits in front of it.
    {"FocusedClickOnTheLeftOfTheZero", 0, EEntry::FocusedThenClick, 0, EWhere::Middle, "127.0.0.2", nullptr,
     "127.0.0.2", nullptr},
    {"FocusedClickRightOfTheZero", 0, EEntry::FocusedThenClick, 0, EWhere::End, "127.0.0.2", nullptr,
     "127.0.0.2", nullptr},
    // A click into a remembered "127" and a new address typed.
    {"FocusedClickIntoARememberedNumber", LOCAL2, EEntry::FocusedThenClick, 0, EWhere::Middle, "10.0.3.20",
     nullptr, "10.0.3.20", nullptr},
    {"AddressTypedIntoTheFirstField", EARLIER, EEntry::Click, 0, EWhere::Middle, "127.0.0.2", nullptr,
     "127.0.0.2", nullptr},
    {"AddressTypedIntoTheSecondField", EARLIER, EEntry::Click, 1, EWhere::Middle, "127.0.0.2", nullptr,
     "127.0.0.2", nullptr},
    {"AddressTypedIntoTheThirdField", 0, EEntry::Click, 2, EWhere::End, "127.0.0.1", nullptr, "127.0.0.1",
     nullptr},
    {"AddressTypedIntoTheFourthField", EARLIER, EEntry::Click, 3, EWhere::Middle, "127.0.0.2", nullptr,
     "127.0.0.2", nullptr},
    {"TabThenType", EARLIER, EEntry::Tab, 0, EWhere::End, "192.168.1.20", nullptr, "192.168.1.20", nullptr},
    // A second click places the caret, to mend one digit.
    {"SecondClickMendsOneDigit", EARLIER, EEntry::ClickTwice, 1, EWhere::End, "\b5", nullptr, "10.25.30.40",
     nullptr},
    // A digit typed into a full field, the caret at its end, starts the next.
    {"TypingPastAFullField", 0xC0A80114, EEntry::ClickTwice, 0, EWhere::End, "7", nullptr, "192.7.1.20",
     nullptr},
    {"PasteIntoTheFirstField", 0, EEntry::Click, 0, EWhere::End, "", "127.0.0.1", "127.0.0.1", nullptr},
    {"PasteWithSpacesIntoTheThirdField", EARLIER, EEntry::Click, 2, EWhere::End, "", "  192.168.7.9 ",
     "192.168.7.9", nullptr},
    {"PasteOfAnAddressWithAPartTooLarge", 0, EEntry::Click, 0, EWhere::End, "", "10.0.0.300", "0.0.0.0",
     "10.0.0.300"},
    {"PasteOfTextIsRefusedSayingWhy", EARLIER, EEntry::Tab, 0, EWhere::End, "", "mcu", "10.20.30.40", "mcu"},
    {"ThreeHundredIsRefusedVisibly", 0, EEntry::Tab, 0, EWhere::End, "300", nullptr, "30.0.0.0", "300"},
    {"TwoFiftySixIsRefusedVisibly", 0, EEntry::Tab, 0, EWhere::End, "256", nullptr, "25.0.0.0", "256"},
    {"TwoFiftyFiveIsTaken", 0, EEntry::Tab, 0, EWhere::End, "255", nullptr, "255.0.0.0", nullptr},
    {"BackspaceEmptiesThenGoesBack", EARLIER, EEntry::Click, 2, EWhere::End, "\b\b\b5", nullptr, "10.25..40",
     nullptr},
};

TEST_P(CAddressEntryTest, EntryGivesAddress)
{
    const SEntry& c = GetParam();
    QWidget window;
    QLineEdit before(&window); // where the focus comes from
    CIPAddressCtrl ctrl(&window);
    before.setGeometry(0, 0, 160, 24);
    ctrl.setGeometry(0, 30, 160, 24);
    QWidget::setTabOrder(&before, &ctrl);
    ctrl.SetAddress(c.dwBefore);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before.setFocus();
    QStringList refused;
    QObject::connect(&ctrl, &CIPAddressCtrl::valueRefused, [&](const QString& str) { refused << str; });

    QLineEdit* pField = ctrl.GetField(c.nField);
    const QPoint at = c.eWhere == EWhere::Middle ? QPoint(pField->width() / 2 - 2, pField->height() / 2)
                                                 : QPoint(pField->width() - 2, pField->height() / 2);
    switch (c.eEntry) {
    case EEntry::Tab:
        QTest::keyClick(&before, Qt::Key_Tab);
        break;
    case EEntry::FocusedThenClick:
        // As the dialog leaves it at start-up: focused, the caret after the text.
        pField->setFocus(Qt::ActiveWindowFocusReason);
        pField->deselect();
        pField->end(false);
        QTest::mouseClick(pField, Qt::LeftButton, {}, at);
        break;
    case EEntry::Click:
        QTest::mouseClick(pField, Qt::LeftButton, {}, at);
        break;
    case EEntry::ClickTwice:
        QTest::mouseClick(pField, Qt::LeftButton, {}, at);
        EXPECT_TRUE(pField->hasSelectedText()) << "a first click selects the number";
        QTest::mouseClick(pField, Qt::LeftButton, {}, at);
        EXPECT_FALSE(pField->hasSelectedText()) << "a second click places the caret";
        break;
    }
    ASSERT_TRUE(ctrl.isAncestorOf(QApplication::focusWidget()));
    TypeAtFocus(QString::fromLatin1(c.pszKeys));
    if (c.pszPaste) {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(c.pszPaste));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    }

    EXPECT_EQ(ctrl.GetText().toStdString(), c.pszShown);
    if (c.pszRefused) {
        const QString strRefused = QString::fromLatin1(c.pszRefused);
        // A number is refused for its range; anything else as no address.
        const bool bNumbers =
            !strRefused.isEmpty() && strRefused.count(QRegularExpression("[0-9.]")) == strRefused.size();
        EXPECT_EQ(refused, QStringList{bNumbers ? CIPAddressCtrl::RangeText(strRefused)
                                                : CIPAddressCtrl::NotAnAddressText(strRefused)});
        EXPECT_NE(refused.value(0).indexOf("from 0 to 255"), -1);
    } else {
        EXPECT_TRUE(refused.isEmpty()) << refused.join('|').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Entry, CAddressEntryTest, ::testing::ValuesIn(g_entries),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(CAddressCtrlTest, ContextMenuPasteOfAWholeAddressFillsAllFields)
{
    CIPAddressCtrl ctrl;
    ctrl.SetAddress(0);
    QGuiApplication::clipboard()->setText(QStringLiteral("172.16.0.3"));
    ctrl.GetField(1)->selectAll();
    ctrl.GetField(1)->paste(); // what the field's own context menu does
    EXPECT_EQ(ctrl.GetText().toStdString(), "172.16.0.3");
}

TEST(CAddressCtrlTest, ParseDottedTakesWholeAddressesOnly)
{
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"1.2.3.4", 0x01020304},     {" 10.0.0.1\t", 0x0A000001}, {"255.255.255.255", 0xFFFFFFFF},
        {"256.1.1.1", std::nullopt}, {"1.2.3", std::nullopt},     {"1.2.3.4.5", std::nullopt},
        {"1.2.3.a", std::nullopt},   {"", std::nullopt},          {"1..2.3", std::nullopt},
    };
    for (const auto& [pszText, expected] : cases)
        EXPECT_EQ(CIPAddressCtrl::ParseDotted(QString::fromLatin1(pszText)), expected) << pszText;
}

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

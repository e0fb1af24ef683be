// The program in the system's language: the English source under LANG=C,
// German under LANG=de_DE.UTF-8 (ctest runs this file's tests a second time
// so, as test_app_german), and German that fits the dialog's fixed layout.

#include <climits>
#include <functional>
#include <optional>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "AppTestSupport.h"
#include "app/AboutDlg.h"
#include "app/FindMcuDlg.h"
#include "app/StatusText.h"
#include "app/dialogkit/DialogTemplate.h"
#include "app/dialogkit/FileDialog.h"
#include "app/dialogkit/IPAddressCtrl.h"
#include "app/dialogkit/QtMessageBoxes.h"
#include "kit/Translation.h"
#include "probe/ProbeRange.h"
#include "resources/Templates.h"

namespace {
enum class ELanguage
{
    English,
    German,
};

// The language this process was started in, when it is one of the tables'.
std::optional<ELanguage> SystemLanguage()
{
    switch (QLocale::system().language()) {
    case QLocale::C:
    case QLocale::English:
        return ELanguage::English;
    case QLocale::German:
        return ELanguage::German;
    default:
        return std::nullopt;
    }
}

QLocale LocaleOf(ELanguage eLanguage)
{
    return eLanguage == ELanguage::German ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c();
}

QLabel* LabelFor(const CRescueClientDlg& dlg, const QWidget* pBuddy)
{
    for (QLabel* pLabel : dlg.findChildren<QLabel*>())
        if (pLabel->buddy() == pBuddy)
            return pLabel;
    return nullptr;
}

// Catalogs installed for one test and removed after it, so that no other test
// of the same process (all of them, under wine) meets another language.
class CTranslationTest : public CAppTest
{
protected:
    void TearDown() override
    {
        KitRemoveTranslations();
        CAppTest::TearDown();
    }
};

struct SDialogText
{
    const char* pszName; // where it is shown
    std::function<QString(CTranslationTest&, CRescueClientDlg&)> shown;
    const char* pszEnglish;
    const char* pszGerman;
};

// What a person meets: the dialog's own texts, a box of the dialog's, Qt's own
// buttons in a question, the file dialog's filter and one of Qt's file dialog
// labels.
const SDialogText g_dialogTexts[] = {
    {.pszName = "Caption",
     .shown = [](auto&, CRescueClientDlg& dlg) { return dlg.windowTitle(); },
     .pszEnglish = "Rescue Client for Zentro",
     .pszGerman = "Rescue Client für Zentro"},
    {.pszName = "AddressLabel",
     .shown = [](auto&,
                 CRescueClientDlg& dlg) { return LabelFor(dlg, CDialogDriver::AddressCtrl(dlg))->text(); },
     .pszEnglish = "MCU IP Address:",
     .pszGerman = "MCU-IP-Adresse:"},
    {.pszName = "FileNameLabel",
     .shown = [](auto&,
                 CRescueClientDlg& dlg) { return LabelFor(dlg, CDialogDriver::FileNameEdit(dlg))->text(); },
     .pszEnglish = "Filename:",
     .pszGerman = "Datei:"},
    {.pszName = "Browse",
     .shown =
         [](auto&, CRescueClientDlg& dlg) {
             return static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BROWSE))->text();
         },
     .pszEnglish = "&Browse",
     .pszGerman = "&Durchsuchen"},
    {.pszName = "Send",
     .shown =
         [](auto&, CRescueClientDlg& dlg) {
             return static_cast<QPushButton*>(dlg.GetDlgItem(IDC_SEND))->text();
         },
     .pszEnglish = "&Send",
     .pszGerman = "&Senden"},
    {.pszName = "Close",
     .shown =
         [](auto&, CRescueClientDlg& dlg) {
             return static_cast<QPushButton*>(dlg.GetDlgItem(IDCANCEL))->text();
         },
     .pszEnglish = "&Close",
     .pszGerman = "S&chließen"},
    {.pszName = "IdleStatusAnnounced",
     .shown = [](auto&, CRescueClientDlg& dlg) { return dlg.GetDlgItem(IDC_STATUS)->accessibleName(); },
     .pszEnglish = "Ready",
     .pszGerman = "Bereit"},
    {.pszName = "WindowMenusAboutItem",
     .shown = [](auto&,
                 CRescueClientDlg&) { return QString::fromStdString(LoadStringResource(IDS_ABOUTBOX)); },
     .pszEnglish = "&About mendkit...",
     .pszGerman = "&Über mendkit..."},
    {.pszName = "SendWithoutAnAddress",
     .shown =
         [](CTranslationTest& test, CRescueClientDlg& dlg) {
             CDialogDriver::Click(dlg, IDC_SEND);
             return test.m_boxes.Shown().empty()
                        ? QString()
                        : QString::fromStdString(test.m_boxes.Shown().back().strText);
         },
     .pszEnglish = "Please enter the MCU's IP address: 0.0.0.0 reaches no MCU.",
     .pszGerman = "Bitte geben Sie die IP-Adresse der MCU ein: 0.0.0.0 erreicht keine MCU."},
    {.pszName = "AQuestionsButtons",
     .shown =
         [](auto&, CRescueClientDlg&) {
             CQtMessageBoxes boxes;
             QString strButtons;
             WhenShown([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                       [&](QWidget* pWidget) {
                           auto* pBox = static_cast<QMessageBox*>(pWidget);
                           strButtons = pBox->button(QMessageBox::Yes)->text() + " " +
                                        pBox->button(QMessageBox::No)->text();
                           pBox->reject();
                       });
             boxes.MessageBox("?", APP_TITLE, MB_YESNO | MB_ICONQUESTION);
             return strButtons;
         },
     .pszEnglish = "&Yes &No",
     .pszGerman = "&Ja &Nein"},
    {.pszName = "FindMcusWindow",
     .shown =
         [](auto&, CRescueClientDlg& dlg) {
             const CFindMcuDlg findDlg(&dlg, RESCUE_PORT, [](std::uint32_t) { return false; });
             return findDlg.windowTitle();
         },
     .pszEnglish = "Find MCUs",
     .pszGerman = "MCUs finden"},
    {.pszName = "FindMcusRangeError",
     .shown =
         [](auto&, CRescueClientDlg&) {
             std::vector<std::uint32_t> addresses;
             return QString::fromStdString(ExpandProbeRanges({"10.0.0.9-3"}, addresses));
         },
     .pszEnglish = "range '10.0.0.9-3' ends before it starts (expected the range's end from 9 to 255)",
     .pszGerman = "der Bereich '10.0.0.9-3' endet, bevor er beginnt (erwartet wird ein Ende des Bereichs von "
                  "9 bis 255)"},
    {.pszName = "FileDialogsFilter",
     .shown = [](auto&,
                 CRescueClientDlg& dlg) { return CFileDialog(&dlg, QString()).nameFilters().value(0); },
     .pszEnglish = "Halvern Packet Files (*.hvp)",
     .pszGerman = "Halvern-Paketdateien (*.hvp)"},
    {.pszName = "FileDialogsNameLabel",
     .shown =
         [](auto&, CRescueClientDlg& dlg) {
             CFileDialog fileDlg(&dlg, QString());
             fileDlg.setOption(QFileDialog::DontUseNativeDialog);
             const auto* pLabel = fileDlg.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
             return pLabel ? pLabel->text() : QString();
         },
     .pszEnglish = "File &name:",
     .pszGerman = "Datei&name:"},
};

void PrintTo(const SDialogText& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CDialogTextTest : public CTranslationTest, public ::testing::WithParamInterface<SDialogText>
{
};

// Under LANG=C (as every test runs) English, the dialog's own texts as they have always stood;
// under LANG=de_DE.UTF-8 German. Qt's own texts come from Qt's catalogs.
TEST_P(CDialogTextTest, DialogShowsTheSystemsLanguage)
{
    const SDialogText& row = GetParam();
    const std::optional<ELanguage> eLanguage = SystemLanguage();
    if (!eLanguage)
        GTEST_SKIP() << "for LANG=C or LANG=de_DE.UTF-8, not " << QLocale::system().name().toStdString();
    EXPECT_EQ(KitInstallTranslations(), *eLanguage == ELanguage::German);

    auto pDlg = OpenDialog();
    EXPECT_EQ(row.shown(*this, *pDlg).toStdString(),
              *eLanguage == ELanguage::German ? row.pszGerman : row.pszEnglish);
}

INSTANTIATE_TEST_SUITE_P(CTranslationTest, CDialogTextTest, ::testing::ValuesIn(g_dialogTexts),
                         [](const auto& info) { return std::string(info.param.pszName); });

struct SCatalogRow
{
    const char* pszLocale; // also the row's name
    bool bInstalled;
};

void PrintTo(const SCatalogRow& row, std::ostream* pOut)
{
    *pOut << row.pszLocale;
}

class CCatalogTest : public ::testing::TestWithParam<SCatalogRow>
{
};

TEST_P(CCatalogTest, OnlyALanguageWithACatalogIsInstalled)
{
    const SCatalogRow& row = GetParam();
    EXPECT_EQ(KitInstallTranslations(QLocale(QString::fromLatin1(row.pszLocale))), row.bInstalled);
    EXPECT_EQ(QCoreApplication::translate("Resources", "&Send").toStdString(),
              row.bInstalled ? "&Senden" : "&Send");
    // Qt's own buttons speak the program's language, never one it lacks.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes").toStdString(),
              row.bInstalled ? "&Ja" : "&Yes");
    KitRemoveTranslations();
    EXPECT_EQ(QCoreApplication::translate("Resources", "&Send").toStdString(), "&Send");
}

INSTANTIATE_TEST_SUITE_P(Translation, CCatalogTest,
                         ::testing::Values(SCatalogRow{.pszLocale = "C", .bInstalled = false},
                                           SCatalogRow{.pszLocale = "en_US", .bInstalled = false},
                                           SCatalogRow{.pszLocale = "en_GB", .bInstalled = false},
                                           SCatalogRow{.pszLocale = "de_DE", .bInstalled = true},
                                           SCatalogRow{.pszLocale = "de_AT", .bInstalled = true},
                                           SCatalogRow{.pszLocale = "ja_JP", .bInstalled = false},
                                           SCatalogRow{.pszLocale = "fr_FR", .bInstalled = false}),
                         [](const auto& info) { return std::string(info.param.pszLocale); });

// The status line's sentences put their parts where the language wants them,
// and the file's name, which gives way first on a short line, is found there.
TEST(Translation, StatusLineInGermanKeepsTheNameToShorten)
{
    ASSERT_TRUE(KitInstallTranslations(LocaleOf(ELanguage::German)));
    SStatusView view;
    view.ePhase = EStatusPhase::Ended;
    view.strAddress = "10.0.0.7";
    view.strFileName = "/srv/packets/zm-4100.hvp";
    view.outcome.eKind = ETransferOutcome::FileOpenFailed;
    view.outcome.strText = "Permission denied";
    const SStatusText text = FormatStatus(view);
    const std::string strClock = FormatClock(view.outcome.tEnded);
    EXPECT_EQ(text.strShown, "Die Datei /srv/packets/zm-4100.hvp für 10.0.0.7 ließ sich um " + strClock +
                                 " nicht öffnen: Permission denied");
    EXPECT_EQ(text.strShown.substr(text.nNameAt, text.nNameLen), view.strFileName);
    EXPECT_TRUE(text.bFailed);

    EXPECT_EQ(FormatSize(3 * 1024ULL * 1024 * 1024 / 2), "1,5 GiB");
    EXPECT_EQ(FormatSize(900), "900 Bytes");
    EXPECT_EQ(FormatSizeOf(512, 900), "512 von 900 Bytes");
    KitRemoveTranslations();
    EXPECT_EQ(FormatSize(3 * 1024ULL * 1024 * 1024 / 2), "1.5 GiB");
}

std::string Sizes(const QSize& needed, const QSize& has)
{
    return " needs " + std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + ", has " +
           std::to_string(has.width()) + "x" + std::to_string(has.height());
}

// Whether every control's text fits its rectangle at the template's size:
// the violations, each as "where: text".
std::vector<std::string> TextsThatDoNotFit(const QWidget& window)
{
    std::vector<std::string> cut;
    for (const QPushButton* pButton : window.findChildren<QPushButton*>()) {
        if (!pButton->isVisible())
            continue;
        const QFontMetrics fm(pButton->font());
        const QStyle* pStyle = pButton->style();
        // The text and the frame and margins a push button draws around it.
        const QSize text = fm.size(Qt::TextShowMnemonic, pButton->text());
        const int nExtra = pStyle->pixelMetric(QStyle::PM_ButtonMargin, nullptr, pButton) +
                           2 * pStyle->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pButton);
        if (text.width() + nExtra > pButton->width() || text.height() > pButton->height())
            cut.push_back("button: " + pButton->text().toStdString() +
                          Sizes(text + QSize(nExtra, 0), pButton->size()));
    }
    for (const QLabel* pLabel : window.findChildren<QLabel*>()) {
        if (!pLabel->isVisible() || pLabel->text().isEmpty() || pLabel->objectName() == "status")
            continue;
        const QFontMetrics fm(pLabel->font());
        const int nFlags = Qt::TextShowMnemonic | (pLabel->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = fm.boundingRect(QRect(0, 0, pLabel->width(), INT_MAX), nFlags, pLabel->text());
        if (needed.width() > pLabel->width() || needed.height() > pLabel->height())
            cut.push_back("label: " + pLabel->text().toStdString() + Sizes(needed.size(), pLabel->size()));
    }
    return cut;
}

const char* NameOf(ELanguage eLanguage)
{
    return eLanguage == ELanguage::German ? "German" : "English";
}

void PrintTo(ELanguage eLanguage, std::ostream* pOut)
{
    *pOut << NameOf(eLanguage);
}

class CLayoutFitTest : public CTranslationTest, public ::testing::WithParamInterface<ELanguage>
{
};

// No button or label is cut at the dialogs' fixed sizes, in any language. The
// status line is left out: it shortens what does not fit on purpose.
TEST_P(CLayoutFitTest, EveryTextFitsTheFixedLayout)
{
#ifdef _WIN32
    // Under wine the offscreen platform measures with fonts that are not the
    // ones Windows draws the dialog in: the English template itself would not
    // fit. Linux's run, with real fonts, is the check.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs the fonts the dialog is drawn in";
#endif
    const ELanguage eLanguage = GetParam();
    KitRemoveTranslations();
    if (eLanguage == ELanguage::German) {
        ASSERT_TRUE(KitInstallTranslations(LocaleOf(eLanguage)));
    }
    auto pDlg = OpenDialog();
    pDlg->GetDlgItem(IDC_STATUS)->setObjectName("status");
    EXPECT_EQ(pDlg->size(), pDlg->minimumSize()) << "the dialog keeps its fixed size";
    for (const std::string& strCut : TextsThatDoNotFit(*pDlg))
        ADD_FAILURE() << "main dialog, " << strCut;
    CAboutDlg about(pDlg.get());
    about.show();
    for (const std::string& strCut : TextsThatDoNotFit(about))
        ADD_FAILURE() << "About box, " << strCut;
    about.hide();
}

INSTANTIATE_TEST_SUITE_P(CTranslationTest, CLayoutFitTest,
                         ::testing::Values(ELanguage::English, ELanguage::German),
                         [](const auto& info) { return std::string(NameOf(info.param)); });
} // namespace

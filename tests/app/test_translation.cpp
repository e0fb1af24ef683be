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
    const char* pszWhere;
    std::function<QString(CTranslationTest&, CRescueClientDlg&)> shown;
    const char* pszEnglish;
    const char* pszGerman;
};

// What a person meets: the dialog's own texts, a box of the dialog's, Qt's own
// buttons in a question, the file dialog's filter and one of Qt's file dialog
// labels.
const SDialogText g_dialogTexts[] = {
    {"caption", [](auto&, CRescueClientDlg& dlg) { return dlg.windowTitle(); }, "Rescue Client for Zentro",
     "Rescue Client für Zentro"},
    {"address label",
     [](auto&, CRescueClientDlg& dlg) { return LabelFor(dlg, CDialogDriver::AddressCtrl(dlg))->text(); },
     "MCU IP Address:", "MCU-IP-Adresse:"},
    {"file name label",
     [](auto&, CRescueClientDlg& dlg) { return LabelFor(dlg, CDialogDriver::FileNameEdit(dlg))->text(); },
     "Filename:", "Datei:"},
    {"Browse",
     [](auto&, CRescueClientDlg& dlg) {
         return static_cast<QPushButton*>(dlg.GetDlgItem(IDC_BROWSE))->text();
     },
     "&Browse", "&Durchsuchen"},
    {"Send",
     [](auto&, CRescueClientDlg& dlg) { return static_cast<QPushButton*>(dlg.GetDlgItem(IDC_SEND))->text(); },
     "&Send", "&Senden"},
    {"Close",
     [](auto&, CRescueClientDlg& dlg) { return static_cast<QPushButton*>(dlg.GetDlgItem(IDCANCEL))->text(); },
     "&Close", "S&chließen"},
    {"idle status, announced",
     [](auto&, CRescueClientDlg& dlg) { return dlg.GetDlgItem(IDC_STATUS)->accessibleName(); }, "Ready",
     "Bereit"},
    {"window menu's About item",
     [](auto&, CRescueClientDlg&) { return QString::fromStdString(LoadStringResource(IDS_ABOUTBOX)); },
     "&About mendkit...", "&Über mendkit..."},
    {"Send without an address",
     [](CTranslationTest& test, CRescueClientDlg& dlg) {
         CDialogDriver::Click(dlg, IDC_SEND);
         return test.m_boxes.Shown().empty() ? QString()
                                             : QString::fromStdString(test.m_boxes.Shown().back().strText);
     },
     "Please enter the MCU's IP address: 0.0.0.0 reaches no MCU.",
     "Bitte geben Sie die IP-Adresse der MCU ein: 0.0.0.0 erreicht keine MCU."},
    {"a question's buttons",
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
     "&Yes &No", "&Ja &Nein"},
    {"Find MCUs window",
     [](auto&, CRescueClientDlg& dlg) {
         const CFindMcuDlg findDlg(&dlg, RESCUE_PORT, [](std::uint32_t) { return false; });
         return findDlg.windowTitle();
     },
     "Find MCUs", "MCUs finden"},
    {"Find MCUs' range error",
     [](auto&, CRescueClientDlg&) {
         std::vector<std::uint32_t> addresses;
         return QString::fromStdString(ExpandProbeRanges({"10.0.0.9-3"}, addresses));
     },
     "range '10.0.0.9-3' ends before it starts (expected the range's end from 9 to 255)",
     "der Bereich '10.0.0.9-3' endet, bevor er beginnt (erwartet wird ein Ende des Bereichs von 9 bis 255)"},
    {"file dialog's filter",
     [](auto&, CRescueClientDlg& dlg) { return CFileDialog(&dlg, QString()).nameFilters().value(0); },
     "Halvern Packet Files (*.hvp)", "Halvern-Paketdateien (*.hvp)"},
    {"file dialog's name label",
     [](auto&, CRescueClientDlg& dlg) {
         CFileDialog fileDlg(&dlg, QString());
         fileDlg.setOption(QFileDialog::DontUseNativeDialog);
         const auto* pLabel = fileDlg.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
         return pLabel ? pLabel->text() : QString();
     },
     "File &name:", "Datei&name:"},
};

// Under LANG=C (as every test runs) English, the dialog's own texts as they have always stood;
// under LANG=de_DE.UTF-8 German. Qt's own texts come from Qt's catalogs.
TEST_F(CTranslationTest, DialogShowsTheSystemsLanguage)
{
    const std::optional<ELanguage> eLanguage = SystemLanguage();
    if (!eLanguage)
        GTEST_SKIP() << "for LANG=C or LANG=de_DE.UTF-8, not " << QLocale::system().name().toStdString();
    EXPECT_EQ(KitInstallTranslations(), *eLanguage == ELanguage::German);

    auto pDlg = OpenDialog();
    for (const SDialogText& row : g_dialogTexts) {
        SCOPED_TRACE(row.pszWhere);
        EXPECT_EQ(row.shown(*this, *pDlg).toStdString(),
                  *eLanguage == ELanguage::German ? row.pszGerman : row.pszEnglish);
    }
}

TEST(Translation, OnlyALanguageWithACatalogIsInstalled)
{
    const struct
    {
        const char* pszLocale;
        bool bInstalled;
    } rows[] = {{"C", false},    {"en_US", false}, {"en_GB", false}, {"de_DE", true},
                {"de_AT", true}, {"ja_JP", false}, {"fr_FR", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszLocale);
        EXPECT_EQ(KitInstallTranslations(QLocale(QString::fromLatin1(row.pszLocale))), row.bInstalled);
        EXPECT_EQ(QCoreApplication::translate("Resources", "&Send").toStdString(),
                  row.bInstalled ? "&Senden" : "&Send");
        // Qt's own buttons speak the program's language, never one it lacks.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes").toStdString(),
                  row.bInstalled ? "&Ja" : "&Yes");
        KitRemoveTranslations();
        EXPECT_EQ(QCoreApplication::translate("Resources", "&Send").toStdString(), "&Send");
    }
}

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

// No button or label is cut at the dialogs' fixed sizes, in any language. The
// status line is left out: it shortens what does not fit on purpose.
TEST_F(CTranslationTest, EveryTextFitsTheFixedLayout)
{
#ifdef _WIN32
    // Under wine the offscreen platform measures with fonts that are not the
    // ones Windows draws the dialog in: the English template itself would not
    // fit. Linux's run, with real fonts, is the check.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs the fonts the dialog is drawn in";
#endif
    for (const ELanguage eLanguage : {ELanguage::English, ELanguage::German}) {
        SCOPED_TRACE(eLanguage == ELanguage::German ? "German" : "English");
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
}
} // namespace

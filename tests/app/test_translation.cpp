// The program in the system's language: the English source under LANG=C,
// German under LANG=de_DE.UTF-8 (ctest runs this file's tests a second time
// so, as test_app_german), and German that fits the dialog's fixed layout.

#include <climits>
#include <functional>
#include <optional>

#include <QAbstractButton>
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
#include "app/RescueHistoryDlg.h"
#include "app/StatusText.h"
#include "app/dialogkit/DialogTemplate.h"
#include "app/dialogkit/FileDialog.h"
#include "app/dialogkit/IPAddressCtrl.h"
#include "app/dialogkit/QtMessageBoxes.h"
#include "kit/Translation.h"
#include "kit/UnicodeText.h"
#include "probe/ProbeRange.h"
#include "resources/Templates.h"
#include "transfer/AnnouncedName.h"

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

// The mnemonic of a control's text, lower case, or none ("&&" is an ampersand).
std::optional<QChar> MnemonicOf(const QString& strText)
{
    for (qsizetype i = 0; i + 1 < strText.size(); ++i) {
        if (strText[i] != '&')
            continue;
        if (strText[i + 1] != '&')
            return strText[i + 1].toLower();
        ++i;
    }
    return std::nullopt;
}

// Every two of a window's controls that Alt and the same letter would both
// reach: buttons, check boxes and the labels that name a control.
std::vector<std::string> SharedMnemonics(const QWidget& window)
{
    std::vector<std::pair<QChar, QString>> taken;
    const auto take = [&taken](const QString& strText) {
        if (const std::optional<QChar> mnemonic = MnemonicOf(strText))
            taken.emplace_back(*mnemonic, strText);
    };
    for (const QAbstractButton* pButton : window.findChildren<QAbstractButton*>())
        if (!pButton->isHidden())
            take(pButton->text());
    for (const QLabel* pLabel : window.findChildren<QLabel*>())
        if (!pLabel->isHidden() && pLabel->buddy())
            take(pLabel->text());
    std::vector<std::string> shared;
    for (std::size_t i = 0; i < taken.size(); ++i)
        for (std::size_t j = i + 1; j < taken.size(); ++j)
            if (taken[i].first == taken[j].first)
                shared.push_back(taken[i].second.toStdString() + " and " + taken[j].second.toStdString());
    return shared;
}

// No two controls of a window share a mnemonic, in any language: the second
// could never be reached by its letter.
TEST_F(CTranslationTest, NoTwoControlsOfAWindowShareAMnemonic)
{
    for (const ELanguage eLanguage : {ELanguage::English, ELanguage::German}) {
        SCOPED_TRACE(eLanguage == ELanguage::German ? "German" : "English");
        KitRemoveTranslations();
        if (eLanguage == ELanguage::German) {
            ASSERT_TRUE(KitInstallTranslations(LocaleOf(eLanguage)));
        }
        auto pDlg = OpenDialog();
        for (const std::string& strShared : SharedMnemonics(*pDlg))
            ADD_FAILURE() << "main dialog: " << strShared;
        CAboutDlg about(pDlg.get());
        for (const std::string& strShared : SharedMnemonics(about))
            ADD_FAILURE() << "About box: " << strShared;
        Click(*pDlg, IDC_FIND);
        const auto* pFind = pDlg->findChild<CFindMcuDlg*>();
        ASSERT_NE(pFind, nullptr) << "Find… opens the Find MCUs window";
        for (const std::string& strShared : SharedMnemonics(*pFind))
            ADD_FAILURE() << "Find MCUs: " << strShared;
        ChooseCommand(*pDlg, IDM_HISTORY);
        const auto* pHistory = pDlg->findChild<CRescueHistoryDlg*>();
        ASSERT_NE(pHistory, nullptr);
        for (const std::string& strShared : SharedMnemonics(*pHistory))
            ADD_FAILURE() << "History: " << strShared;
    }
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

namespace {
// Every text the status line can show, with sample parts that are the same on
// every machine and as long as they come: the widest address, a 40-character
// name, a fixed text where the system's would stand (the system's words
// depend on the catalogs installed).
const std::string SAMPLE_ADDRESS = "255.255.255.255";
const std::string SAMPLE_PATH = "/srv/packets/zentromax-4100-site-b-unit-12-rescue.hvp";
const std::string SAMPLE_SYSTEM_TEXT = "The sample system text for this error.";

struct SStatusFitRow
{
    const char* pszName;
    std::function<SStatusView()> view;
};

SStatusView SampleView(EStatusPhase ePhase)
{
    SStatusView view;
    view.ePhase = ePhase;
    view.strAddress = SAMPLE_ADDRESS;
    view.strFileName = SAMPLE_PATH;
    view.progress.nFileSize = 3ull << 29;
    view.tWaited = std::chrono::seconds(3599);
    view.outcome.tStarted = std::chrono::system_clock::now() - std::chrono::seconds(3599);
    view.outcome.tEnded = std::chrono::system_clock::now();
    return view;
}

SStatusView Advised(EStatusPhase ePhase)
{
    SStatusView view = SampleView(ePhase);
    view.bAdvise = true;
    return view;
}

// The note of a name the MCU will see changed, beside a phase before the name has gone.
SStatusView WithNameNote(SStatusView view)
{
    SAnnouncedName name;
    name.bReplaced = true;
    name.strShown = BareFileName(SAMPLE_PATH);
    view.strNameNote = AnnouncedNameNote(name);
    view.strNoteName = name.strShown;
    return view;
}

SStatusView Sending(EStatusPhase ePhase)
{
    SStatusView view = Advised(ePhase);
    STransferProgress& p = view.progress;
    p.nPayloadSent = (3ull << 29) - 1;
    p.tTaken = std::chrono::steady_clock::now();
    p.tStarted = p.tTaken - std::chrono::seconds(97);
    p.tLastMoved = p.tTaken;
    return view;
}

SStatusView Verdict(int nStatus)
{
    SStatusView view = SampleView(EStatusPhase::VerdictReceived);
    view.nVerdict = nStatus;
    return view;
}

SStatusView Ended(ETransferOutcome eKind, int nCode = 0, ERebootRequest eReboot = ERebootRequest::NotAsked)
{
    SStatusView view = SampleView(EStatusPhase::Ended);
    view.outcome.eKind = eKind;
    view.outcome.nCode = nCode;
    view.outcome.eReboot = eReboot;
    view.outcome.nRebootError = eReboot == ERebootRequest::SendFailed ? 1 : 0;
    return view;
}

SStatusView WithDigest(bool bMatches, bool bSendWaits)
{
    SStatusView view = SampleView(EStatusPhase::Idle);
    view.nIdleSize = 3ull << 29;
    SImageDigestView& digest = view.digest;
    digest.strPublishedFrom = "SHA256SUMS";
    digest.bSendWaits = bSendWaits;
    digest.nSize = 3ull << 29;
    digest.nDone = digest.nSize / 2;
    if (!bSendWaits) {
        digest.strSha256 = std::string(64, 'e');
        digest.matches = bMatches;
    }
    return view;
}

SStatusView WithHistoryNote(SStatusView view)
{
    view.strHistoryNote = KitUtf8FromQString(
        QCoreApplication::translate("CRescueClientDlg", "The rescue history could not be written (%1)")
            .arg(QString::fromStdString(SAMPLE_SYSTEM_TEXT)));
    return view;
}

const SStatusFitRow g_statusFitRows[] = {
    {"FirstStart",
     [] {
         SStatusView view = SampleView(EStatusPhase::Idle);
         view.strFileName.clear();
         return view;
     }},
    {"IdleWithAFile",
     [] {
         SStatusView view = WithNameNote(SampleView(EStatusPhase::Idle));
         view.nIdleSize = 3ull << 29;
         return view;
     }},
    // Send waiting for the chosen file's digest, to check it against what is published.
    {"SendWaitsForTheChecksum", [] { return WithDigest(true, true); }},
    {"IdleFileMissing",
     [] {
         SStatusView view = SampleView(EStatusPhase::Idle);
         view.bIdleMissing = true;
         return view;
     }},
    {"Connecting", [] { return WithNameNote(Advised(EStatusPhase::Connecting)); }},
    {"AwaitingGrant", [] { return WithNameNote(Advised(EStatusPhase::AwaitingGrant)); }},
    {"Sending", [] { return Sending(EStatusPhase::Sending); }},
    {"Stalled", [] { return Sending(EStatusPhase::Stalled); }},
    {"Delivering",
     [] {
         SStatusView view = Sending(EStatusPhase::Delivering);
         view.progress.nPayloadSent = view.progress.nFileSize;
         view.progress.nPayloadAcked = view.progress.nFileSize - 2516582;
         return view;
     }},
    {"AwaitingVerdict", [] { return Advised(EStatusPhase::AwaitingVerdict); }},
    {"VerdictRescued", [] { return Verdict(0); }},
    {"VerdictInvalidChannel", [] { return Verdict(1); }},
    {"VerdictInvalidFile", [] { return Verdict(2); }},
    {"VerdictOtherStatus", [] { return Verdict(255); }},
    {"RescuedRebootSent", [] { return Ended(ETransferOutcome::Rescued, 0, ERebootRequest::Sent); }},
    {"RescuedNoReboot", [] { return Ended(ETransferOutcome::Rescued, 0, ERebootRequest::Declined); }},
    {"RescuedRebootNotSent", [] { return Ended(ETransferOutcome::Rescued, 0, ERebootRequest::SendFailed); }},
    {"InvalidChannel", [] { return Ended(ETransferOutcome::InvalidChannel); }},
    {"InvalidFile", [] { return Ended(ETransferOutcome::InvalidFile); }},
    {"OtherStatus", [] { return Ended(ETransferOutcome::OtherStatus, 255); }},
    {"ConnectFailed", [] { return Ended(ETransferOutcome::ConnectFailed, 1); }},
    {"NoSocket",
     [] {
         SStatusView view = Ended(ETransferOutcome::ConnectFailed);
         view.outcome.strText = SAMPLE_SYSTEM_TEXT;
         return view;
     }},
    {"ConnectionLost", [] { return Ended(ETransferOutcome::ConnectionLost, 1); }},
    {"ConnectionClosed", [] { return Ended(ETransferOutcome::ConnectionLost); }},
    {"FileOpenFailed", [] { return Ended(ETransferOutcome::FileOpenFailed, 1); }},
    {"FileReadFailed", [] { return Ended(ETransferOutcome::FileReadFailed, 1); }},
    {"FileShorter", [] { return Ended(ETransferOutcome::FileReadFailed); }},
    {"ImageChanged", [] { return Ended(ETransferOutcome::ImageChanged); }},
    {"StoppedByTheOperator", [] { return Ended(ETransferOutcome::EndedByOwner); }},
    // That the history could not record the end, beside a short end and a long one.
    {"HistoryNotWritten", [] { return WithHistoryNote(Ended(ETransferOutcome::EndedByOwner)); }},
    {"RescuedHistoryNotWritten",
     [] { return WithHistoryNote(Ended(ETransferOutcome::Rescued, 0, ERebootRequest::Sent)); }},
};

void PrintTo(const SStatusFitRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CStatusFitTest : public CTranslationTest,
                       public ::testing::WithParamInterface<std::tuple<SStatusFitRow, ELanguage>>
{
};

// Every outcome's and notice's whole text shows on the status line, in both
// languages: only the file's name may give way, in its middle; the line grows
// upward into the band under Browse, never over a control; the tooltip and
// the accessible description keep the whole text.
TEST_P(CStatusFitTest, WholeTextShows)
{
#ifdef _WIN32
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs the fonts the dialog is drawn in";
#endif
    const auto& [row, eLanguage] = GetParam();
    if (eLanguage == ELanguage::German) {
        ASSERT_TRUE(KitInstallTranslations(LocaleOf(eLanguage)));
    }
    auto pDlg = OpenDialog();
    const SStatusText text = FormatStatus(row.view(), [](int) { return SAMPLE_SYSTEM_TEXT; });
    ASSERT_FALSE(text.strShown.empty());
    pDlg->ShowStatus(text);

    const auto* pStatus = static_cast<QLabel*>(pDlg->GetDlgItem(IDC_STATUS));
    const QString strShown = pStatus->text();
    const QString strBefore = QString::fromStdString(text.strShown.substr(0, text.nNameAt));
    const QString strAfter = QString::fromStdString(text.strShown.substr(text.nNameAt + text.nNameLen));
    EXPECT_TRUE(strShown.startsWith(strBefore) && strShown.endsWith(strAfter))
        << "shown: " << strShown.toStdString() << "\nwhole: " << text.strShown;
    const QFontMetrics fm(pStatus->font());
    const QRect rcText = pStatus->contentsRect();
    EXPECT_LE(fm.boundingRect(QRect(0, 0, rcText.width(), INT_MAX), Qt::TextWordWrap, strShown).height(),
              rcText.height())
        << strShown.toStdString();
    EXPECT_GE(pStatus->geometry().top(), pDlg->GetDlgItem(IDC_BROWSE)->geometry().bottom());
    EXPECT_LT(pStatus->geometry().bottom(), pDlg->GetDlgItem(IDC_PROGRESS)->geometry().top());
    EXPECT_EQ(pStatus->toolTip().toStdString(), text.strShown);
    EXPECT_EQ(pStatus->accessibleDescription().toStdString(), text.strShown);
}

INSTANTIATE_TEST_SUITE_P(EveryText, CStatusFitTest,
                         ::testing::Combine(::testing::ValuesIn(g_statusFitRows),
                                            ::testing::Values(ELanguage::English, ELanguage::German)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).pszName) +
                                    (std::get<1>(info.param) == ELanguage::German ? "German" : "English");
                         });
} // namespace

#include "DialogDriver.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include "app/dialogkit/IPAddressCtrl.h"
#include "kit/MessageBox.h"
#include "kit/UnicodeText.h"
#include "resources/Resource.h"

CDialogDriver::CDialogDriver(const std::string& strSettingsRoot) : m_strSettingsRoot(strSettingsRoot)
{
    const QString strRoot = QString::fromStdString(strSettingsRoot);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, strRoot);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, strRoot);
    AfxSetAppName(APP_TITLE);
    m_app.SetRegistryKey("Local AppWizard-Generated Applications");
    m_strStoreRoot = TestStoreRoot();
    m_app.SetSettingsRoot(m_strStoreRoot);
    m_app.SetHistoryPath(QString::fromStdString(HistoryFile()));
    m_store.SetRegistryKey("Local AppWizard-Generated Applications");
    m_store.SetSettingsRoot(m_strStoreRoot);
    m_appSettings.SetHistoryPath(QString::fromStdString(HistoryFile()));
    m_app.SetMessageBoxes(&m_boxes);
    AfxSetMessageBoxes(&m_boxes);
}

CDialogDriver::~CDialogDriver()
{
    m_pDlg.reset();
    RemoveTestStoreRoot(m_strStoreRoot);
    AfxSetMessageBoxes(nullptr);
}

std::unique_ptr<CRescueClientDlg> CDialogDriver::OpenDialog(unsigned nPort)
{
    auto pDlg = std::make_unique<CRescueClientDlg>(nullptr, &m_boxes, &m_appSettings);
    if (nPort)
        pDlg->SetPort(nPort);
    pDlg->show();
    pDlg->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(pDlg.get()));
    return pDlg;
}

CRescueClientDlg& CDialogDriver::Open(unsigned nPort)
{
    m_pDlg = OpenDialog(nPort);
    return *m_pDlg;
}

void CDialogDriver::EnterTarget(CRescueClientDlg& dlg, const QString& strAddress, const std::string& strPath)
{
    // Tab from the last control wraps round to the address control and
    // selects its first field; Tab from there passes Find… and selects the
    // name box's text.
    dlg.GetDlgItem(IDC_MORE)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TypeAtFocus(strAddress);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TypeAtFocus(KitQStringFromUtf8(strPath));
}

void CDialogDriver::SetTarget(CRescueClientDlg& dlg, std::uint32_t dwAddress, const std::string& strPath)
{
    AddressCtrl(dlg)->SetAddress(dwAddress);
    FileNameEdit(dlg)->setText(KitQStringFromUtf8(strPath));
}

void CDialogDriver::Click(CRescueClientDlg& dlg, int nID)
{
    QTest::mouseClick(static_cast<QPushButton*>(dlg.GetDlgItem(nID)), Qt::LeftButton);
}

bool CDialogDriver::IsEnabled(const CRescueClientDlg& dlg, int nID)
{
    return dlg.GetDlgItem(nID)->isEnabled();
}

CIPAddressCtrl* CDialogDriver::AddressCtrl(const CRescueClientDlg& dlg)
{
    return static_cast<CIPAddressCtrl*>(dlg.GetDlgItem(IDC_IPADDRESS));
}

QLineEdit* CDialogDriver::FileNameEdit(const CRescueClientDlg& dlg)
{
    return static_cast<QLineEdit*>(dlg.GetDlgItem(IDC_FILENAME));
}

QProgressBar* CDialogDriver::ProgressBar(const CRescueClientDlg& dlg)
{
    return static_cast<QProgressBar*>(dlg.GetDlgItem(IDC_PROGRESS));
}

std::string CDialogDriver::HistoryFile() const
{
    return m_strSettingsRoot + "/data/history.jsonl";
}

std::string CDialogDriver::SettingsFile() const
{
    return m_strSettingsRoot + "/Local AppWizard-Generated Applications/Rescue Client for ZentroMax.conf";
}

#ifndef _WIN32
// On Linux the scratch folder set for QSettings is the root; nothing to remove.
std::string TestStoreRoot()
{
    return {};
}

void RemoveTestStoreRoot(const std::string&) {}

std::optional<std::uint32_t> CDialogDriver::StoredAddress() const
{
    QSettings stored(QString::fromStdString(SettingsFile()), QSettings::IniFormat);
    bool bOk = false;
    const std::uint32_t nValue = stored.value("options/ip").toString().toUInt(&bOk);
    return bOk ? std::optional(nValue) : std::nullopt;
}

std::optional<std::string> CDialogDriver::StoredFileName() const
{
    QSettings stored(QString::fromStdString(SettingsFile()), QSettings::IniFormat);
    const QVariant value = stored.value("options/filename");
    return value.isValid() ? std::optional(KitUtf8FromQString(value.toString())) : std::nullopt;
}
#endif

void TypeAtFocus(const QString& strKeys)
{
    for (qsizetype i = 0; i < strKeys.size(); ++i) {
        QWidget* pFocus = QApplication::focusWidget();
        ASSERT_NE(pFocus, nullptr) << "nothing has the keyboard focus";
        if (strKeys[i] == QLatin1Char('\b')) {
            QTest::keyClick(pFocus, Qt::Key_Backspace);
            continue;
        }
        // One character per key, a character beyond 16 bits (an emoji) in
        // its two units, as a keyboard or an input method gives it.
        const qsizetype nUnits = strKeys[i].isHighSurrogate() && i + 1 < strKeys.size() ? 2 : 1;
        const QString strChar = strKeys.mid(i, nUnits);
        i += nUnits - 1;
        // QTest's key clicks know ASCII only; any other character comes as
        // a key event with text, as an input method gives it.
        if (strChar.size() == 1 && strChar[0].unicode() < 0x80) {
            QTest::keyClicks(pFocus, strChar);
        } else {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, strChar);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, strChar);
            QApplication::sendEvent(pFocus, &press);
            QApplication::sendEvent(pFocus, &release);
        }
    }
}

void FinishFileDialog(QWidget* pFileDialog, const std::function<void()>& finish)
{
    // Parented to the dialog, so it stops when the dialog's exec has returned
    // and its owner has destroyed it.
    auto* pTimer = new QTimer(pFileDialog);
    pTimer->setInterval(5);
    QObject::connect(pTimer, &QTimer::timeout, pFileDialog, finish);
    pTimer->start();
    finish();
}

void ChooseInFileDialog(QFileDialog* pFileDialog, const QString& strPath, bool bAccept,
                        const QString& strNameFilter)
{
    FinishFileDialog(pFileDialog, [pFileDialog, strPath, bAccept, strNameFilter] {
        if (!strNameFilter.isEmpty())
            pFileDialog->selectNameFilter(strNameFilter);
        if (auto* pNameEdit = pFileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            pNameEdit->setText(strPath);
        else
            pFileDialog->selectFile(strPath);
        // Through QDialog, where accept is public; the file dialog's own runs.
        QDialog* pAsDialog = pFileDialog;
        bAccept ? pAsDialog->accept() : pAsDialog->reject();
    });
}

QPointer<QTimer> WhenShown(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& fn)
{
    auto* pTimer = new QTimer(qApp);
    pTimer->setInterval(5);
    QObject::connect(pTimer, &QTimer::timeout, pTimer, [pTimer, find, fn] {
        if (QWidget* pWidget = find()) {
            pTimer->stop();
            pTimer->deleteLater();
            fn(pWidget);
        }
    });
    pTimer->start();
    return pTimer;
}

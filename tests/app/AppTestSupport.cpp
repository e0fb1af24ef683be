#include "AppTestSupport.h"

#include <filesystem>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "app/IPAddressCtrl.h"
#include "kit/Fault.h"
#include "resources/Resource.h"

void CAppTest::SetUp()
{
    const QString strPath = QString::fromStdString(m_settings.Path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, strPath);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, strPath);
    AfxSetAppName(APP_TITLE);
    m_app.SetRegistryKey("Local AppWizard-Generated Applications");
    m_strSettingsRoot = TestSettingsRoot();
    m_app.SetSettingsRoot(m_strSettingsRoot);
    m_app.SetMessageBoxes(&m_boxes);
    AfxSetMessageBoxes(&m_boxes);
}

void CAppTest::TearDown()
{
    RemoveTestSettingsRoot(m_strSettingsRoot);
    KitDisarmFaults();
    AfxSetMessageBoxes(nullptr);
}

std::unique_ptr<CRescueClientDlg> CAppTest::OpenDialog(unsigned nPort)
{
    auto pDlg = std::make_unique<CRescueClientDlg>(nullptr, &m_boxes);
    if (nPort)
        pDlg->SetPort(nPort);
    pDlg->show();
    pDlg->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(pDlg.get()));
    return pDlg;
}

void CAppTest::EnterTarget(CRescueClientDlg& dlg, const QString& strAddress, const std::string& strPath)
{
    // Tab from the last control wraps round to the address control and
    // selects its first field; Tab from there selects the name box's text.
    dlg.GetDlgItem(IDCANCEL)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TypeAtFocus(strAddress);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TypeAtFocus(QString::fromLocal8Bit(strPath));
}

void CAppTest::Click(CRescueClientDlg& dlg, int nID)
{
    QTest::mouseClick(static_cast<QPushButton*>(dlg.GetDlgItem(nID)), Qt::LeftButton);
}

CIPAddressCtrl* CAppTest::AddressCtrl(const CRescueClientDlg& dlg)
{
    return static_cast<CIPAddressCtrl*>(dlg.GetDlgItem(IDC_IPADDRESS));
}

QLineEdit* CAppTest::FileNameEdit(const CRescueClientDlg& dlg)
{
    return static_cast<QLineEdit*>(dlg.GetDlgItem(IDC_FILENAME));
}

QProgressBar* CAppTest::ProgressBar(const CRescueClientDlg& dlg)
{
    return static_cast<QProgressBar*>(dlg.GetDlgItem(IDC_PROGRESS));
}

bool CAppTest::IsEnabled(const CRescueClientDlg& dlg, int nID)
{
    return dlg.GetDlgItem(nID)->isEnabled();
}

std::string CAppTest::MakeLargeFile(const std::string& strName, std::uint64_t nSize) const
{
    const std::string strPath = m_files.File(strName);
    QFile(QString::fromStdString(strPath)).open(QIODevice::WriteOnly);
    std::filesystem::resize_file(strPath, nSize);
    return strPath;
}

std::string CAppTest::Sha256Hex(const std::string& strPath)
{
    QFile file(QString::fromStdString(strPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

std::string CAppTest::SettingsFile() const
{
    return m_settings.Path() + "/Local AppWizard-Generated Applications/Rescue Client for ZentroMax.conf";
}

#ifndef _WIN32
// On Linux the scratch folder set for QSettings is the root; nothing to remove.
std::string TestSettingsRoot()
{
    return {};
}

void RemoveTestSettingsRoot(const std::string&) {}

std::optional<std::uint32_t> CAppTest::StoredAddress() const
{
    QSettings stored(QString::fromStdString(SettingsFile()), QSettings::IniFormat);
    bool bOk = false;
    const std::uint32_t nValue = stored.value("options/ip").toString().toUInt(&bOk);
    return bOk ? std::optional(nValue) : std::nullopt;
}

std::optional<std::string> CAppTest::StoredFileName() const
{
    QSettings stored(QString::fromStdString(SettingsFile()), QSettings::IniFormat);
    const QVariant value = stored.value("options/filename");
    return value.isValid() ? std::optional(value.toString().toLocal8Bit().toStdString()) : std::nullopt;
}
#endif

void TypeAtFocus(const QString& strKeys)
{
    for (const QChar ch : strKeys) {
        QWidget* pFocus = QApplication::focusWidget();
        ASSERT_NE(pFocus, nullptr) << "nothing has the keyboard focus";
        if (ch == QLatin1Char('\b'))
            QTest::keyClick(pFocus, Qt::Key_Backspace);
        else
            QTest::keyClicks(pFocus, QString(ch));
    }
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

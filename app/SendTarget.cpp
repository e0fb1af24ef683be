#include "app/SendTarget.h"

#include <QCoreApplication>
#include <QLineEdit>

#include "app/dialogkit/IPAddressCtrl.h"
#include "kit/ErrorText.h"
#include "kit/File.h"
#include "kit/MessageBox.h"
#include "kit/UnicodeText.h"

namespace {
// The boxes' texts in English, the catalogs' source; shown translated.
const char MISSING_ADDRESS[] =
    QT_TRANSLATE_NOOP("CRescueClientDlg", "Please enter the MCU's IP address: 0.0.0.0 reaches no MCU.");
// %1: which of the four numbers, counted from 1.
const char PART_MISSING[] = QT_TRANSLATE_NOOP(
    "CRescueClientDlg", "Please enter the whole MCU IP address: number %1 of its four is empty.");
const char NO_FILE[] = QT_TRANSLATE_NOOP("CRescueClientDlg", "Please choose the packet file to send.");

QString Tr(const char* pszSource)
{
    return QCoreApplication::translate("CRescueClientDlg", pszSource);
}

void Tell(const QString& strText, IMessageBoxes* pBoxes)
{
    AfxMessageBox(KitUtf8FromQString(strText), MB_OK | MB_ICONEXCLAMATION, pBoxes);
}
} // namespace

bool CheckSendTarget(CIPAddressCtrl& address, QWidget& fileName, std::uint32_t dwAddress,
                     const std::string& strFileName, IMessageBoxes* pBoxes)
{
    // Before any socket exists: a wrong entry must reach neither an MCU nor,
    // through 0.0.0.0, this machine. An emptied field reads as 0, as the
    // exchange has it, so 127.0..5 would reach 127.0.0.5, which nobody typed.
    if (const std::optional<int> nEmpty = address.FirstEmptyField()) {
        Tell(Tr(PART_MISSING).arg(*nEmpty + 1), pBoxes);
        address.GetField(*nEmpty)->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (dwAddress == 0) {
        Tell(Tr(MISSING_ADDRESS), pBoxes);
        address.setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (strFileName.empty()) {
        Tell(Tr(NO_FILE), pBoxes);
        fileName.setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

std::optional<std::uint64_t> CheckSendFile(QWidget& fileName, const std::string& strFileName,
                                           IMessageBoxes* pBoxes)
{
    // The client socket opens the file again once connected (it can vanish
    // meanwhile); this is so that a wrong path is told before any MCU is involved.
    CFile probe;
    if (!probe.OpenReadExclusive(strFileName)) {
        // One argument, so that a '%' in the path is just a character.
        Tell(QCoreApplication::translate("CRescueClientDlg", "Cannot open the file %1")
                     .arg(KitQStringFromUtf8(strFileName)) +
                 "\n" + KitQStringFromUtf8(GetSystemErrorText(probe.GetLastError())),
             pBoxes);
        return std::nullopt;
    }
    // Nothing an MCU could be rescued with, and what a download that failed
    // at its start leaves behind: asked, and No unless the operator means it.
    if (probe.GetLength() == 0) {
        const QString strQuestion =
            QCoreApplication::translate("CRescueClientDlg", "The packet file %1 is empty. Send it anyway?")
                .arg(KitQStringFromUtf8(strFileName));
        if (AfxMessageBox(KitUtf8FromQString(strQuestion), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                          pBoxes) != IDYES) {
            fileName.setFocus(Qt::OtherFocusReason);
            return std::nullopt;
        }
    }
    return probe.GetLength();
}

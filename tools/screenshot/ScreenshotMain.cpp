// Draws the main dialog as it looks in the middle of a rescue, for the docs:
//   rescue-client-screenshot OUTPUT.png
// The address, file name and progress go in through the dialog's own controls
// and notification; nothing is sent anywhere.

#include <cstdio>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "app/RescueClientDlg.h"
#include "app/StatusText.h"
#include "app/dialogkit/IPAddressCtrl.h"
#include "kit/Translation.h"
#include "kit/UnicodeText.h"
#include "transfer/RescueClientSocket.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    // In the system's language, as the program shows it (scripts/screenshot.sh
    // draws the docs' picture in English).
    KitInstallTranslations();
    CRescueClientDlg dlg;
    dlg.show();
#ifdef _WIN32
    const std::string strFile = "C:\\Users\\tech\\Packets\\zentromax-4100-rescue.hvp";
#else
    const std::string strFile = "/home/tech/packets/zentromax-4100-rescue.hvp";
#endif
    static_cast<CIPAddressCtrl*>(dlg.GetDlgItem(IDC_IPADDRESS))->SetAddress(0xC0A8010Au); // 192.168.1.10
    static_cast<QLineEdit*>(dlg.GetDlgItem(IDC_FILENAME))->setText(KitQStringFromUtf8(strFile));
    dlg.GetDlgItem(IDC_SEND)->setEnabled(false); // as while transferring
    for (const int nID : {IDC_IPADDRESS, IDC_FILENAME, IDC_BROWSE})
        dlg.GetDlgItem(nID)->setEnabled(false);
    dlg.SendMessage(WM_TRANSFER_PROGRESS, 452);
    // The status line's own words for a transfer at that point.
    SStatusView view;
    view.ePhase = EStatusPhase::Sending;
    view.strAddress = "192.168.1.10";
    view.strFileName = strFile;
    view.progress.nFileSize = 262ull << 20;
    view.progress.nPayloadSent = 118ull << 20;
    view.progress.tTaken = std::chrono::steady_clock::now();
    view.progress.tStarted = view.progress.tTaken - std::chrono::milliseconds(1290);
    dlg.ShowStatus(FormatStatus(view));
    dlg.GetDlgItem(IDCANCEL)->setFocus();

    int nResult = 1;
    // Let the window system map and paint the window first.
    QTimer::singleShot(500, &app, [&] {
        if (dlg.grab().save(QCoreApplication::arguments().at(1)))
            nResult = 0;
        else
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
        app.quit();
    });
    app.exec();
    return nResult;
}

// bench-dialog-send: the dialog's path of the transfer benchmark. The program's
// own main dialog, offscreen, with its message boxes answered by script and its
// settings and rescue history in a scratch folder, sends FILE to a rescue-peer on 127.0.0.1:PORT
// the way an operator does: address and file entered, Send pressed, the
// success question answered No.
//
//   bench-dialog-send FILE PORT [ADDRESS]
//
// Prints "sending" just before Send is pressed and "result status=S" once Send
// is enabled again. Exit 0 when the peer answered success and that question
// was the only box shown; 1 otherwise, with what happened on stderr.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/ProfileStore.h"
#include "app/RescueClientDlg.h"
#include "app/RescueSettings.h"
#include "app/dialogkit/IPAddressCtrl.h"
#include "bench/BenchCommon.h"
#include "kit/UnicodeText.h"
#include "resources/Resource.h"
#include "transfer/RescueClientSocket.h"

namespace {
constexpr std::uint32_t LOOPBACK = 0x7F000001;

// A dotted IPv4 address as the address control holds it; 0 when it is not one.
std::uint32_t ParseIPv4(std::string_view strText)
{
    std::uint32_t nAddress = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned nPart = 256;
        const auto [pEnd, ec] = std::from_chars(strText.data(), strText.data() + strText.size(), nPart);
        if (ec != std::errc() || nPart > 255)
            return 0;
        nAddress = nAddress << 8 | nPart;
        strText.remove_prefix(static_cast<std::size_t>(pEnd - strText.data()));
        if (i < 3 && (strText.empty() || strText.front() != '.'))
            return 0;
        if (i < 3)
            strText.remove_prefix(1);
    }
    return strText.empty() ? nAddress : 0;
}
constexpr char SUCCESS_QUESTION[] = "System is rescued successfully. Reboot system now?";

// The operator of the benchmark: declines every question and keeps the texts,
// so that the run can tell success from any other box.
class CBenchMessageBoxes final : public IMessageBoxes
{
public:
    int MessageBox(const std::string& strText, const std::string&, unsigned nType) override
    {
        m_texts.push_back(strText);
        return (nType & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    }
    const std::vector<std::string>& Texts() const { return m_texts; }

private:
    std::vector<std::string> m_texts;
};
} // namespace

int main(int argc, char** argv)
{
    UINT nPort = 0;
    // An address other than loopback: for links emulated between network namespaces.
    const std::uint32_t nAddress = argc == 4 ? ParseIPv4(argv[3]) : LOOPBACK;
    if (argc < 3 || argc > 4 || !ParsePort(argv[2], nPort) || nAddress == 0) {
        std::fprintf(stderr, "usage: bench-dialog-send FILE PORT [ADDRESS] (PORT from 1 to 65535)\n");
        return 64;
    }
    const std::string strFile = argv[1];
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    // The dialog saves the address and file name on Send; keep them away from
    // the user's own settings.
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) {
        std::fprintf(stderr, "bench-dialog-send: cannot make a scratch folder for the settings\n");
        return 1;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

    CBenchMessageBoxes boxes;
    AfxSetAppName(APP_TITLE);
    CProfileStore store;
    store.SetRegistryKey("Local AppWizard-Generated Applications");
    // The history is kept, and its hash taken, as for an operator, but in
    // the scratch folder.
    CRescueSettings settings(store, settingsDir.filePath(QStringLiteral("history.jsonl")));
    AfxSetMessageBoxes(&boxes);

    int nExit = 1;
    {
        CRescueClientDlg dlg(nullptr, &boxes, &settings);
        dlg.SetPort(nPort);
        dlg.show();
        static_cast<CIPAddressCtrl*>(dlg.GetDlgItem(IDC_IPADDRESS))->SetAddress(nAddress);
        static_cast<QLineEdit*>(dlg.GetDlgItem(IDC_FILENAME))->setText(KitQStringFromUtf8(strFile));
        auto* pSend = static_cast<QPushButton*>(dlg.GetDlgItem(IDC_SEND));

        // The transfer is over when it has ended and Send is back.
        QObject::connect(&dlg, &CRescueClientDlg::socketStateChanged, &dlg, [&] {
            const CRescueClientSocket* pSocket = dlg.GetSocket();
            if (pSocket && pSocket->GetPhase() == ETransferPhase::Ended && pSend->isEnabled())
                QCoreApplication::exit(0);
        });
        PrintLine("sending");
        pSend->click();
        // Send stays enabled only when the attempt failed at once.
        if (!pSend->isEnabled())
            qapp.exec();

        const int nStatus = dlg.GetSocket() ? ResultStatusOf(dlg.GetSocket()->GetOutcome()) : -1;
        PrintLine("result status=" + std::to_string(nStatus));
        const auto& texts = boxes.Texts();
        nExit = nStatus == 0 && texts.size() == 1 && texts.front() == SUCCESS_QUESTION ? 0 : 1;
        if (nExit != 0) {
            std::fprintf(stderr, "bench-dialog-send: the transfer did not end in success; boxes shown:\n");
            for (const auto& strText : texts)
                std::fprintf(stderr, "  %s\n", strText.c_str());
        }
    }
    AfxSetMessageBoxes(nullptr);
    return nExit;
}

#pragma once
// "Find MCUs": a small window beside the main dialog that searches, only when
// the operator presses Find, this computer's IPv4 networks or a typed range
// for hosts that accept a connection on the rescue port, and lists them as
// they answer: address, response time, and the name the system's reverse
// lookup gives, filled in whenever it comes. Double-click or Enter on an entry
// hands its address to the main dialog. A probe sends nothing (see
// probe/HostProber.h), and the window says that an answer is something
// listening on the port, not a confirmed MCU.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QHostInfo>

#include "kit/KitTypes.h"

class CHostProber;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct SProbeResult;

class CFindMcuDlg : public QDialog
{
    Q_OBJECT
public:
    // Puts a chosen address into the main dialog; false when its inputs are
    // locked (a transfer runs), and the address stays as it was.
    using FPutAddress = std::function<bool(std::uint32_t)>;

    // The address of the MCU a transfer is rescuing right now, if any.
    using FBusyAddress = std::function<std::optional<std::uint32_t>()>;

    CFindMcuDlg(QWidget* pParent, UINT nPort, FPutAddress putAddress, FBusyAddress busyAddress = {});
    ~CFindMcuDlg() override;

    // One of this computer's networks as the window offers it.
    struct SLocalNetwork
    {
        std::string strRange;     // "192.168.1.0/24"
        std::string strInterface; // the interface's name, for its tooltip
    };
    // The networks of the interfaces that are up, loopback left out, each
    // once; a network larger than a /22 as the /22 around this computer.
    static std::vector<SLocalNetwork> LocalNetworks();

    bool IsSearching() const;
    // The parts a person uses, for tests.
    QComboBox* GetRangeBox() const { return m_pRanges; }
    QPushButton* GetFindButton() const { return m_pFind; }
    QPushButton* GetStopButton() const { return m_pStop; }
    QTreeWidget* GetList() const { return m_pList; }
    QLabel* GetStatus() const { return m_pStatus; }

    enum EColumn
    {
        COLUMN_ADDRESS,
        COLUMN_TIME,
        COLUMN_NAME,
    };

signals:
    // A search ended: every address answered, or it was stopped.
    void searchFinished();

protected:
    // Closing the window (Close, Esc, the caption's box) ends a search.
    void hideEvent(QHideEvent* pEvent) override;

private slots:
    void OnNameLookedUp(const QHostInfo& info);

private:
    void OnFind();
    // No stale answers under a refusal or a new search.
    void ClearResults();
    void OnStop();
    void OnProbeEnded(const SProbeResult& result);
    void OnSearchFinished();
    void OnEntryActivated(QTreeWidgetItem* pItem);
    void AddAnswer(const SProbeResult& result);
    void UpdateButtons();
    void SetStatus(const QString& strText);

    UINT m_nPort;
    FPutAddress m_putAddress;
    FBusyAddress m_busyAddress;
    QString m_strLeftOut; // what the status line says of a busy address left out of the search
    QComboBox* m_pRanges = nullptr;
    QPushButton* m_pFind = nullptr;
    QPushButton* m_pStop = nullptr;
    QTreeWidget* m_pList = nullptr;
    QLabel* m_pStatus = nullptr;
    std::unique_ptr<CHostProber> m_pProber;
    std::size_t m_nAnswered = 0;
    std::map<int, std::uint32_t> m_lookups; // reverse lookups still under way, by id
};

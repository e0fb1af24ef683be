#include "app/FindMcuDlg.h"

#include <algorithm>
#include <set>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/dialogkit/DialogTemplate.h"
#include "kit/IPv4Text.h"
#include "kit/Translation.h"
#include "probe/HostProber.h"
#include "probe/ProbeRange.h"
#include "resources/Resource.h"

namespace {
// The address an entry stands for, first octet in the most significant byte.
constexpr int ADDRESS_ROLE = Qt::UserRole;

QString ResponseTime(std::chrono::steady_clock::duration elapsed)
{
    const double dMs = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() / 1000.0;
    const QString strMs =
        dMs < 10
            ? QString::number(dMs, 'f', 1).replace(QLatin1Char('.'), QString::fromStdString(KitDecimalSign()))
            : QString::number(qRound(dMs));
    return strMs + " ms";
}

QString Addresses(std::size_t nCount)
{
    return nCount == 1 ? CFindMcuDlg::tr("1 address") : CFindMcuDlg::tr("%1 addresses").arg(nCount);
}

std::uint32_t EntryAddress(const QTreeWidgetItem* pItem)
{
    return pItem->data(CFindMcuDlg::COLUMN_ADDRESS, ADDRESS_ROLE).value<std::uint32_t>();
}
} // namespace

CFindMcuDlg::CFindMcuDlg(QWidget* pParent, UINT nPort, FPutAddress putAddress, FBusyAddress busyAddress)
    : QDialog(pParent), m_nPort(nPort), m_putAddress(std::move(putAddress)),
      m_busyAddress(std::move(busyAddress))
{
    setWindowTitle(tr("Find MCUs"));
    setWindowIcon(LoadIconResource(IDR_MAINFRAME));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* pNote = new QLabel(tr("Looks for hosts that accept a connection on TCP port %1, where an MCU in "
                                "rescue mode listens, and sends them nothing. An answer means that something "
                                "listens on port %1, not that it is a confirmed MCU.")
                                 .arg(m_nPort),
                             this);
    pNote->setWordWrap(true);

    m_pRanges = new QComboBox(this);
    m_pRanges->setEditable(true);
    m_pRanges->setInsertPolicy(QComboBox::NoInsert);
    m_pRanges->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_pRanges->lineEdit()->setPlaceholderText(
        tr("a network like 192.168.1.0/24 or a range like 10.0.0.20-60"));
    m_pRanges->setAccessibleName(tr("Networks or ranges to search"));
    const std::vector<SLocalNetwork> networks = LocalNetworks();
    if (networks.size() > 1) {
        QString strAll;
        for (const SLocalNetwork& network : networks)
            strAll += (strAll.isEmpty() ? "" : " ") + QString::fromStdString(network.strRange);
        m_pRanges->addItem(strAll);
        m_pRanges->setItemData(0, tr("Every network of this computer"), Qt::ToolTipRole);
    }
    for (const SLocalNetwork& network : networks) {
        m_pRanges->addItem(QString::fromStdString(network.strRange));
        m_pRanges->setItemData(m_pRanges->count() - 1, QString::fromStdString(network.strInterface),
                               Qt::ToolTipRole);
    }
    auto* pRangeLabel = new QLabel(tr("&Search:"), this);
    pRangeLabel->setBuddy(m_pRanges);

    m_pFind = new QPushButton(tr("&Find"), this);
    m_pStop = new QPushButton(tr("S&top"), this);
    auto* pClose = new QPushButton(tr("&Close"), this);
    // Enter belongs to the range box (Find) and to the list (choose an
    // entry): no button takes it as the default.
    for (QPushButton* pButton : {m_pFind, m_pStop, pClose})
        pButton->setAutoDefault(false);

    m_pList = new QTreeWidget(this);
    m_pList->setColumnCount(3);
    m_pList->setHeaderLabels({tr("Address"), tr("Response"), tr("Name")});
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->header()->setStretchLastSection(true);
    m_pList->setColumnWidth(COLUMN_ADDRESS, 120);
    m_pList->setColumnWidth(COLUMN_TIME, 80);
    m_pList->setAccessibleName(tr("Hosts that answered"));
    m_pList->setToolTip(tr("Double-click or press Enter to use the address in the main window"));

    m_pStatus = new QLabel(this);
    m_pStatus->setWordWrap(true);
    m_pStatus->setTextFormat(Qt::PlainText);

    auto* pSearchRow = new QHBoxLayout;
    pSearchRow->addWidget(pRangeLabel);
    pSearchRow->addWidget(m_pRanges, 1);
    pSearchRow->addWidget(m_pFind);
    pSearchRow->addWidget(m_pStop);
    auto* pBottomRow = new QHBoxLayout;
    pBottomRow->addWidget(m_pStatus, 1);
    pBottomRow->addWidget(pClose);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pNote);
    pLayout->addLayout(pSearchRow);
    pLayout->addWidget(m_pList, 1);
    pLayout->addLayout(pBottomRow);
    resize(480, 340);

    connect(m_pFind, &QPushButton::clicked, this, &CFindMcuDlg::OnFind);
    connect(m_pRanges->lineEdit(), &QLineEdit::returnPressed, this, &CFindMcuDlg::OnFind);
    connect(m_pStop, &QPushButton::clicked, this, &CFindMcuDlg::OnStop);
    connect(pClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pList, &QTreeWidget::itemActivated, this, &CFindMcuDlg::OnEntryActivated);

    SetStatus(tr("Nothing is searched until you press Find."));
    UpdateButtons();
}

CFindMcuDlg::~CFindMcuDlg()
{
    // A lookup the system is still answering keeps running in Qt's pool; it
    // is only dropped here, never waited for.
    for (const auto& [nLookup, nAddress] : m_lookups)
        QHostInfo::abortHostLookup(nLookup);
}

std::vector<CFindMcuDlg::SLocalNetwork> CFindMcuDlg::LocalNetworks()
{
    std::vector<SLocalNetwork> networks;
    std::set<std::string> seen;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
                continue;
            const auto range = LocalProbeRange(address.toIPv4Address(), entry.prefixLength());
            if (range && seen.insert(*range).second)
                networks.push_back({*range, interface.humanReadableName().toStdString()});
        }
    }
    return networks;
}

bool CFindMcuDlg::IsSearching() const
{
    return m_pProber && m_pProber->IsRunning();
}

void CFindMcuDlg::OnFind()
{
    if (IsSearching())
        return;
    std::vector<std::uint32_t> addresses;
    const std::string strError =
        ExpandProbeRanges(SplitProbeRanges(m_pRanges->currentText().toStdString()), addresses);
    if (!strError.empty()) {
        // The answers listed belong to the last range, not to this one.
        ClearResults();
        SetStatus(QString::fromStdString(strError));
        m_pRanges->setFocus(Qt::OtherFocusReason);
        return;
    }
    ClearResults();
    // A knock at an MCU in the middle of its rescue is one connection more
    // than it expects: that address is left out, and the window says so.
    m_strLeftOut.clear();
    if (const std::optional<std::uint32_t> busy = m_busyAddress ? m_busyAddress() : std::nullopt) {
        const auto it = std::find(addresses.begin(), addresses.end(), *busy);
        if (it != addresses.end()) {
            addresses.erase(it);
            m_strLeftOut =
                tr("%1 is left out: it is being rescued.").arg(QString::fromStdString(KitIPv4Text(*busy)));
        }
    }
    if (addresses.empty()) {
        SetStatus(m_strLeftOut);
        return;
    }
    SProbeSettings settings;
    settings.nPort = m_nPort;
    m_pProber = std::make_unique<CHostProber>(
        settings, [this](const SProbeResult& result) { OnProbeEnded(result); },
        [this] { OnSearchFinished(); });
    m_pProber->Start(std::move(addresses));
    SetStatus(tr("Searching %1 on port %2…").arg(Addresses(m_pProber->GetAddressCount())).arg(m_nPort));
    UpdateButtons();
}

void CFindMcuDlg::ClearResults()
{
    for (const auto& [nLookup, nAddress] : m_lookups)
        QHostInfo::abortHostLookup(nLookup);
    m_lookups.clear();
    m_pList->clear();
    m_nAnswered = 0;
}

void CFindMcuDlg::OnStop()
{
    if (IsSearching())
        m_pProber->Stop();
}

void CFindMcuDlg::hideEvent(QHideEvent* pEvent)
{
    OnStop();
    QDialog::hideEvent(pEvent);
}

void CFindMcuDlg::OnProbeEnded(const SProbeResult& result)
{
    if (result.eEnd != EProbeEnd::Answered)
        return;
    ++m_nAnswered;
    AddAnswer(result);
    SetStatus(tr("Searching %1 on port %2… %3 answered so far.")
                  .arg(Addresses(m_pProber->GetAddressCount()))
                  .arg(m_nPort)
                  .arg(m_nAnswered));
}

void CFindMcuDlg::AddAnswer(const SProbeResult& result)
{
    const QString strAddress = QString::fromStdString(KitIPv4Text(result.nAddress));
    auto* pItem = new QTreeWidgetItem({strAddress, ResponseTime(result.Elapsed()), QString()});
    pItem->setData(COLUMN_ADDRESS, ADDRESS_ROLE, QVariant::fromValue(result.nAddress));
    // In address order, whatever order they answer in.
    int nAt = 0;
    while (nAt < m_pList->topLevelItemCount() && EntryAddress(m_pList->topLevelItem(nAt)) < result.nAddress)
        ++nAt;
    m_pList->insertTopLevelItem(nAt, pItem);
    if (!m_pList->currentItem())
        m_pList->setCurrentItem(pItem);

    // The name comes whenever the system has it; nothing waits for it. The
    // slot is named rather than a functor because Qt 6.4 never frees a
    // functor's slot object when its lookup is aborted or outlives this
    // window, and both happen here whenever a search is closed early.
    const int nLookup = QHostInfo::lookupHost(strAddress, this, SLOT(OnNameLookedUp(QHostInfo)));
    m_lookups[nLookup] = result.nAddress;
}

void CFindMcuDlg::OnNameLookedUp(const QHostInfo& info)
{
    const auto it = m_lookups.find(info.lookupId());
    if (it == m_lookups.end())
        return;
    const std::uint32_t nAddress = it->second;
    m_lookups.erase(it);
    const QString strName = info.hostName();
    if (info.error() != QHostInfo::NoError || strName.isEmpty() ||
        strName == QString::fromStdString(KitIPv4Text(nAddress)))
        return;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
        if (EntryAddress(m_pList->topLevelItem(i)) == nAddress)
            m_pList->topLevelItem(i)->setText(COLUMN_NAME, strName);
}

void CFindMcuDlg::OnSearchFinished()
{
    const std::size_t nSearched = m_pProber->GetEndedCount();
    const bool bStopped = nSearched < m_pProber->GetAddressCount();
    QString strText;
    if (m_nAnswered == 0)
        strText = tr("No host answered on port %1 (%2 searched).").arg(m_nPort).arg(Addresses(nSearched));
    else
        strText = tr("%1 of %2 answered on port %3.").arg(m_nAnswered).arg(Addresses(nSearched)).arg(m_nPort);
    if (bStopped)
        strText = tr("Stopped.") + " " + strText;
    SetStatus(strText);
    UpdateButtons();
    emit searchFinished();
}

void CFindMcuDlg::OnEntryActivated(QTreeWidgetItem* pItem)
{
    if (!pItem)
        return;
    const std::uint32_t nAddress = EntryAddress(pItem);
    const QString strAddress = QString::fromStdString(KitIPv4Text(nAddress));
    if (m_putAddress && m_putAddress(nAddress))
        SetStatus(tr("%1 is now the MCU's address in the main window.").arg(strAddress));
    else
        SetStatus(
            tr("A transfer is running: the MCU's address stays as it is until the transfer has ended."));
}

void CFindMcuDlg::UpdateButtons()
{
    const bool bSearching = IsSearching();
    m_pFind->setEnabled(!bSearching);
    m_pStop->setEnabled(bSearching);
}

void CFindMcuDlg::SetStatus(const QString& strText)
{
    m_pStatus->setText(m_strLeftOut.isEmpty() || strText == m_strLeftOut ? strText
                                                                         : strText + " " + m_strLeftOut);
}

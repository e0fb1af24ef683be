#pragma once
// The dialog's client socket: the transfer's own, plus what the status line
// needs to know and the socket does not announce, whether its connection has
// been made.

#include "transfer/RescueClientSocket.h"

class CDialogClientSocket final : public CRescueClientSocket
{
public:
    using CRescueClientSocket::CRescueClientSocket;

    void OnConnect(int nErrorCode) override
    {
        // Set first: the owner hears of a failure from inside the base's handler.
        (nErrorCode == 0 ? m_bConnected : m_bConnectFailed) = true;
        CRescueClientSocket::OnConnect(nErrorCode);
    }
    // The connect call itself failed; no OnConnect follows.
    void SetConnectFailed() { m_bConnectFailed = true; }

    bool IsConnected() const { return m_bConnected; }
    bool HasConnectFailed() const { return m_bConnectFailed; }

private:
    bool m_bConnected = false;
    bool m_bConnectFailed = false;
};

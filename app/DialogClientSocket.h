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
        m_bConnected = nErrorCode == 0;
        CRescueClientSocket::OnConnect(nErrorCode);
    }
    bool IsConnected() const { return m_bConnected; }

private:
    bool m_bConnected = false;
};

#include "transfer/TransferPhase.h"

const char* TransferPhaseName(ETransferPhase ePhase)
{
    switch (ePhase) {
    case ETransferPhase::Connecting:
        return "connecting";
    case ETransferPhase::AwaitingGrant:
        return "awaiting-grant";
    case ETransferPhase::Sending:
        return "sending";
    case ETransferPhase::Delivering:
        return "delivering";
    case ETransferPhase::AwaitingVerdict:
        return "awaiting-verdict";
    case ETransferPhase::VerdictReceived:
        return "verdict-received";
    case ETransferPhase::Ended:
        return "ended";
    }
    return "unknown";
}

#include "transfer/TransferOutcome.h"

const char* TransferOutcomeName(ETransferOutcome eKind)
{
    switch (eKind) {
    case ETransferOutcome::None:
        return "none";
    case ETransferOutcome::Rescued:
        return "rescued";
    case ETransferOutcome::InvalidChannel:
        return "invalid-channel";
    case ETransferOutcome::InvalidFile:
        return "invalid-file";
    case ETransferOutcome::OtherStatus:
        return "other-status";
    case ETransferOutcome::ConnectFailed:
        return "connect-failed";
    case ETransferOutcome::ConnectionLost:
        return "connection-lost";
    case ETransferOutcome::FileOpenFailed:
        return "file-open-failed";
    case ETransferOutcome::FileReadFailed:
        return "file-read-failed";
    case ETransferOutcome::EndedByOwner:
        return "ended-by-owner";
    }
    return "unknown";
}

const char* RebootRequestName(ERebootRequest eReboot)
{
    switch (eReboot) {
    case ERebootRequest::NotAsked:
        return "not-asked";
    case ERebootRequest::Declined:
        return "declined";
    case ERebootRequest::Sent:
        return "sent";
    case ERebootRequest::SendFailed:
        return "send-failed";
    }
    return "unknown";
}

int ResultStatusOf(const STransferOutcome& outcome)
{
    switch (outcome.eKind) {
    case ETransferOutcome::Rescued:
        return 0;
    case ETransferOutcome::InvalidChannel:
        return 1;
    case ETransferOutcome::InvalidFile:
        return 2;
    case ETransferOutcome::OtherStatus:
        return outcome.nCode;
    default:
        return -1;
    }
}

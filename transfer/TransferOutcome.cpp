#include "transfer/TransferOutcome.h"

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

#pragma once
// Where one transfer stands. The client socket sets its phase, and only once
// what the phase says is true; owners read it and are told of every change,
// and never rebuild it from side effects. Phases only move forward, and a
// transfer may skip some (a refused connect goes from Connecting to Ended).

enum class ETransferPhase
{
    Connecting,    // the connect is under way
    AwaitingGrant, // connected, the file open and announced; no channel yet
    Sending,       // a channel is stored and the sender streams the file
    // The end message has been handed over; the MCU has not yet acknowledged
    // everything up to it. Skipped where the system cannot tell.
    Delivering,
    AwaitingVerdict, // the MCU holds everything up to the end message; no result yet
    VerdictReceived, // a result for our channel has come; its box may be open
    Ended,           // the outcome is set
};

// A stable machine name ("awaiting-grant", ...), for logs and test output.
const char* TransferPhaseName(ETransferPhase ePhase);

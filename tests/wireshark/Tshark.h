#pragma once
// Runs tshark with our dissector over a capture file and hands back every
// rescue message it decoded, with the fields it showed.

#include <map>
#include <string>
#include <vector>

// One rescue message as the dissector showed it.
struct SDecodedMessage
{
    int nFrame = 0; // the frame in which the message was complete
    unsigned nSrcPort = 0;
    unsigned nDstPort = 0;
    // Field name to the value shown; expert items map to their message text.
    std::multimap<std::string, std::string> fields;

    bool Has(const std::string& strName) const { return fields.count(strName) != 0; }
    // The first value of the field, or "" when absent.
    std::string Get(const std::string& strName) const;
};

// The tshark program, or "" when none is installed.
std::string FindTshark();

// Decodes strCapture with the dissector, which also takes the TCP ports in
// decodeAs (besides its own default port). On failure returns nothing and sets
// strError to what went wrong, tshark's own words included.
std::vector<SDecodedMessage> DecodeCapture(const std::string& strCapture,
                                           const std::vector<unsigned>& decodeAs, std::string& strError);

// The messages of the connections that have nPort at either end, in order.
std::vector<SDecodedMessage> MessagesOnPort(const std::vector<SDecodedMessage>& decoded, unsigned nPort);

// "-d tcp.port==N,rescue" for each port.
std::vector<std::string> DecodeAsArgs(const std::vector<unsigned>& ports);

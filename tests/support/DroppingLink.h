#pragma once
// A link that drops every packet, for tests of an MCU that vanishes without a
// word (power cut, cable). The test program runs in a network namespace of its
// own (tests/support/in-netns.sh: its loopback up, with an MTU of 1500 so that
// packets are Ethernet-sized), and Drop puts a token bucket whose burst is
// smaller than any packet on the loopback: from then on every packet, either
// way, is dropped silently. Outside such a namespace the tests that need it
// skip, with the reason WhyUnavailable gives.

#include <string>

class CDroppingLink
{
public:
    CDroppingLink() = default;
    CDroppingLink(const CDroppingLink&) = delete;
    CDroppingLink& operator=(const CDroppingLink&) = delete;
    // The link carries packets again, for the next test in the namespace.
    ~CDroppingLink();

    // "" in a namespace of in-netns.sh; otherwise why not.
    static std::string WhyUnavailable();
    bool Drop();

private:
    bool m_bDropping = false;
};

#include "support/DroppingLink.h"

#include <cstdlib>

namespace {
// 8 bit/s with a burst of 10 bytes: no packet ever fits, so none passes.
const char DROP_ALL[] = "tc qdisc add dev lo root tbf rate 8bit burst 10 latency 1ms";
const char CARRY_ALL[] = "tc qdisc del dev lo root";
} // namespace

CDroppingLink::~CDroppingLink()
{
    if (m_bDropping)
        (void)std::system(CARRY_ALL);
}

std::string CDroppingLink::WhyUnavailable()
{
#ifdef _WIN32
    return "needs a Linux network namespace to drop every packet in";
#else
    if (!std::getenv("RESCUE_TEST_NETNS"))
        return "runs in a network namespace of its own: ctest's *.InANetworkNamespace entries "
               "(tests/support/in-netns.sh)";
    return "";
#endif
}

bool CDroppingLink::Drop()
{
    m_bDropping = std::system(DROP_ALL) == 0;
    return m_bDropping;
}

#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

void FuzzFail(const char* pszWhat)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", pszWhat);
    std::fflush(stderr);
    std::abort();
}

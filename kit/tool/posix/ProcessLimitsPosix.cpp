#include "kit/tool/ProcessLimits.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cstdio>

namespace {
std::uint64_t FromRlim(rlim_t n)
{
    return n == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(n);
}

// The kernel's own ceiling on descriptors per process: an unlimited hard limit
// still cannot be taken literally.
rlim_t KernelFileCeiling()
{
    unsigned long n = 1u << 20; // Linux's default when the value cannot be read
    if (std::FILE* pFile = std::fopen("/proc/sys/fs/nr_open", "r")) {
        if (std::fscanf(pFile, "%lu", &n) != 1)
            n = 1u << 20;
        std::fclose(pFile);
    }
    return static_cast<rlim_t>(n);
}
} // namespace

SOpenFileLimit KitRaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {0, 0};
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
            raised.rlim_cur = KernelFileCeiling();
            ::setrlimit(RLIMIT_NOFILE, &raised);
        }
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return {FromRlim(limit.rlim_cur), FromRlim(limit.rlim_max)};
}

int KitCountOpenFiles()
{
    DIR* pDir = ::opendir("/proc/self/fd");
    if (!pDir)
        return -1;
    int nCount = 0;
    while (const dirent* pEntry = ::readdir(pDir))
        if (pEntry->d_name[0] != '.')
            ++nCount;
    ::closedir(pDir);
    return nCount - 1; // the directory's own descriptor
}

// Linked into the test programs of a ThreadSanitizer build only (see
// tests/CMakeLists.txt and docs/robustness.md).
//
// QProcess starts rescue-peer the way vfork does: clone() with CLONE_VM |
// CLONE_VFORK, the child running on the parent's memory until it execs. The
// ThreadSanitizer of clang 14 treats every clone() as a fork and then trips over
// its own state shared with the child ("CHECK failed: tsan_rtl.cpp:234"), so no
// test that starts a peer could run. This definition takes the place of the
// runtime's weak interceptor and hands it the same call without CLONE_VM: the
// child gets a copy of the memory instead, which is all that QProcess's child
// needs before it execs. Nothing of ours runs in that child.

#include <cstdarg>
#include <sched.h>
#include <sys/types.h>

extern "C" int __interceptor_clone(int (*fn)(void*), void* pStack, int nFlags, void* pArg, int* pParentTid,
                                   void* pTls, pid_t* pChildTid);

extern "C" int clone(int (*fn)(void*), void* pStack, int nFlags, void* pArg, ...)
{
    va_list args;
    va_start(args, pArg);
    int* pParentTid = va_arg(args, int*);
    void* pTls = va_arg(args, void*);
    pid_t* pChildTid = va_arg(args, pid_t*);
    va_end(args);
    if ((nFlags & CLONE_VM) && (nFlags & CLONE_VFORK))
        nFlags &= ~CLONE_VM;
    return __interceptor_clone(fn, pStack, nFlags, pArg, pParentTid, pTls, pChildTid);
}

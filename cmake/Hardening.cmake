# Hardened Linux programs, built with the flags Debian builds its own packages
# with (what Debian 12's dpkg-buildflags gives with hardening=+all): libc's
# fortified calls, which check buffer sizes the compiler knows; a stack
# protector in every function that keeps an array or takes a local's address;
# format strings checked; and relocations made read-only after the dynamic
# linker has bound every symbol at start (full RELRO). Debian's GCC and clang
# build position-independent executables already. tests/packaging checks the
# packaged programs for all of it.
#
# Every optimized build gets them, not only the package's: the tests and the
# benchmarks then run the code as it ships. Fortification needs the optimizer
# (glibc warns without it), so a Debug build gets the rest. The root
# CMakeLists.txt leaves sanitizer and fuzzing builds out: AddressSanitizer
# checks every access itself, and fortified calls would bypass its
# interceptors.

include(CheckCXXCompilerFlag)

set(_optimized $<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>)
# A compiler that fortifies by default (Ubuntu's) must not warn about a redefinition.
add_compile_options($<${_optimized}:-U_FORTIFY_SOURCE> $<${_optimized}:-D_FORTIFY_SOURCE=2>)

check_cxx_compiler_flag(-fstack-protector-strong RESCUE_HAVE_STACK_PROTECTOR_STRONG)
if(RESCUE_HAVE_STACK_PROTECTOR_STRONG)
  add_compile_options(-fstack-protector-strong)
endif()
add_compile_options(-Wformat -Werror=format-security)

add_link_options(LINKER:-z,relro LINKER:-z,now)

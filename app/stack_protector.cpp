// The stack protector's failure, the program's own: what clang's -fstack-protector code
// calls, so that no libssp is linked (its constructor would load a crypto provider by name
// before any DLL search is restricted). The guard it checks is the runtime's
// (runtime/stack_guard.S), seeded by the loader and app/entry.cpp. Compiled without the stack
// protector.
#include <windows.h>

extern "C" [[noreturn]] void __stack_chk_fail();

// A smashed stack: the process ends here, at once, with STATUS_STACK_BUFFER_OVERRUN. Nothing
// of the program runs any more: no exception handler, no unwinding, no atexit. Windows 8 and
// later: a fail-fast exception (int 0x29), which bypasses every handler and is recorded by
// Windows Error Reporting; Windows 7, which has none: the process terminated.
void __stack_chk_fail() {
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
        asm volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE));
    }
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}

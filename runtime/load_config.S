// The load configuration of the programs that the project's runtime links (in its
// libmingw32.a, runtime/build.sh), or that link it themselves where another C runtime brings
// none: the Windows 10 layout, 64-bit, up to the EH continuation table. lld fills the guard's
// tables and defines the __guard_* symbols named here; it writes DependentLoadFlags
// (-dependentloadflag) as it does into a runtime's own. Windows reads nothing past Size; zero
// fields are unused.

    .section .rdata,"dr"
    .globl _load_config_used
    .p2align 3
_load_config_used:
    .long load_config_end - _load_config_used   // Size
    .long 0                                     // TimeDateStamp
    .short 0, 0                                 // MajorVersion, MinorVersion
    .long 0, 0, 0                               // GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout
    .quad 0, 0, 0, 0, 0, 0                      // DeCommit..., LockPrefixTable, MaximumAllocationSize, VirtualMemoryThreshold, ProcessAffinityMask
    .long 0                                     // ProcessHeapFlags
    .short 0                                    // CSDVersion
    .short 0                                    // DependentLoadFlags (the linker's)
    .quad 0                                     // EditList
    .quad __stack_chk_guard                     // SecurityCookie (stack_guard.S)
    .quad 0, 0                                  // SEHandlerTable, SEHandlerCount
    .quad __guard_check_icall_fptr              // GuardCFCheckFunctionPointer
    .quad __guard_dispatch_icall_fptr           // GuardCFDispatchFunctionPointer
    .quad __guard_fids_table                    // GuardCFFunctionTable
    .quad __guard_fids_count                    // GuardCFFunctionCount
    .long __guard_flags                         // GuardFlags
    .short 0, 0                                 // CodeIntegrity: Flags, Catalog
    .long 0, 0                                  // CodeIntegrity: CatalogOffset, Reserved
    .quad __guard_iat_table                     // GuardAddressTakenIatEntryTable
    .quad __guard_iat_count                     // GuardAddressTakenIatEntryCount
    .quad __guard_longjmp_table                 // GuardLongJumpTargetTable
    .quad __guard_longjmp_count                 // GuardLongJumpTargetCount
    .quad 0, 0, 0, 0                            // DynamicValueRelocTable, CHPEMetadataPointer, GuardRFFailureRoutine(FunctionPointer)
    .long 0                                     // DynamicValueRelocTableOffset
    .short 0, 0                                 // DynamicValueRelocTableSection, Reserved2
    .quad 0                                     // GuardRFVerifyStackPointerFunctionPointer
    .long 0, 0                                  // HotPatchTableOffset, Reserved3
    .quad 0, 0                                  // EnclaveConfigurationPointer, VolatileMetadataPointer
    .quad __guard_eh_cont_table                 // GuardEHContinuationTable
    .quad __guard_eh_cont_count                 // GuardEHContinuationCount
load_config_end:

// What the compiler's guarded calls go through. Windows replaces both with its own checks
// when it enforces the guard; elsewhere they are the routines the build links in
// (guard_routines.S, or the guard's test's checking ones).
    .section .00cfg,"dr"
    .globl __guard_check_icall_fptr
    .p2align 3
__guard_check_icall_fptr:
    .quad DiensteGuardCheck
    .globl __guard_dispatch_icall_fptr
__guard_dispatch_icall_fptr:
    .quad DiensteGuardDispatch

// Windows' exception dispatcher calls the language handler that a function's unwind
// information names, by its RVA alone. crt2.o's entry points name __C_specific_handler (in
// their inline assembly), whose import thunk lld lists in the guard table only where an
// object says that its address is taken: crt2.o is compiled with the guard, and lld reads
// such an object's .gfids$y, not its relocations. This object says it, and is marked as
// compiled with the guard (@feat.00) for lld to read its .gfids$y.
    .def @feat.00
    .scl 3
    .type 0
    .endef
    .globl @feat.00
    .set @feat.00, 0x800
    .section .gfids$y,"dr"
    .symidx __C_specific_handler

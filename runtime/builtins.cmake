# compiler-rt's builtins (compiler-rt/lib/builtins), in the layout of clang's resource
# directory: lib/windows/libclang_rt.builtins-x86_64.a.
set(COMPILER_RT_DEFAULT_TARGET_ONLY ON CACHE BOOL "")
set(LLVM_ENABLE_PER_TARGET_RUNTIME_DIR OFF CACHE BOOL "")

// The stack protector's guard that clang's -fstack-protector code reads, beside the load
// configuration whose SecurityCookie points here (load_config.S): the loader seeds it before
// the image's first instruction. It holds the default cookie of 64-bit images, which the
// loader looks for; one that finds another value leaves it as it is. app/entry.cpp mixes the
// system's random numbers in.

    .data
    .globl __stack_chk_guard
    .p2align 3
__stack_chk_guard:
    .quad 0x2B992DDFA232

// The control-flow guard's routines of the guard's test build (guard_test.py): each guarded
// call's target is checked, as Windows checks it, by CheckGuardedCall (guard_checking.cpp),
// with the call's return address; every register that may carry an argument is kept.

// CheckGuardedCall(target in \target, return address at 8(%rbx)), on a stack of its own
// alignment; rax, rcx, rdx, r8 to r11 and xmm0 to xmm5 as they were.
.macro CHECKED target
    push %rbx
    mov %rsp, %rbx
    and $-16, %rsp
    // 0x20: the callee's shadow space; 7 registers; 6 xmm registers.
    sub $0xC0, %rsp
    mov %rax, 0x20(%rsp)
    mov %rcx, 0x28(%rsp)
    mov %rdx, 0x30(%rsp)
    mov %r8, 0x38(%rsp)
    mov %r9, 0x40(%rsp)
    mov %r10, 0x48(%rsp)
    mov %r11, 0x50(%rsp)
    movdqu %xmm0, 0x60(%rsp)
    movdqu %xmm1, 0x70(%rsp)
    movdqu %xmm2, 0x80(%rsp)
    movdqu %xmm3, 0x90(%rsp)
    movdqu %xmm4, 0xA0(%rsp)
    movdqu %xmm5, 0xB0(%rsp)
    mov \target, %rcx
    mov 8(%rbx), %rdx
    call CheckGuardedCall
    mov 0x20(%rsp), %rax
    mov 0x28(%rsp), %rcx
    mov 0x30(%rsp), %rdx
    mov 0x38(%rsp), %r8
    mov 0x40(%rsp), %r9
    mov 0x48(%rsp), %r10
    mov 0x50(%rsp), %r11
    movdqu 0x60(%rsp), %xmm0
    movdqu 0x70(%rsp), %xmm1
    movdqu 0x80(%rsp), %xmm2
    movdqu 0x90(%rsp), %xmm3
    movdqu 0xA0(%rsp), %xmm4
    movdqu 0xB0(%rsp), %xmm5
    mov %rbx, %rsp
    pop %rbx
.endm

    .text
    .globl DiensteGuardCheck
    .p2align 4
// The target in rcx; the caller calls it after this returns.
DiensteGuardCheck:
    CHECKED %rcx
    ret

    .globl DiensteGuardDispatch
    .p2align 4
// The target in rax, called in the caller's place.
DiensteGuardDispatch:
    CHECKED %rax
    jmp *%rax

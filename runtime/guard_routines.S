// The control-flow guard's routines where Windows does not put its own in their place (before
// Windows 8.1 Update 3, under Wine): the check lets every target pass, the dispatch calls it.
    .text
    .globl DiensteGuardCheck
    .p2align 4
DiensteGuardCheck:
    ret

    .globl DiensteGuardDispatch
    .p2align 4
DiensteGuardDispatch:
    jmp *%rax

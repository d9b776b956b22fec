/* How a Windows library calls back into the program: by the Windows x64 convention, with its own
 * values in the registers that convention makes the callee preserve (rsi, rdi, xmm6 to xmm15),
 * which the native convention leaves to the caller.
 *   unsigned qsdlStandinCallWindows(void (*callback)(void *), void *userdata)
 * calls callback(userdata) so, and answers which of those registers came back changed: bit 0
 * rsi, bit 1 rdi, bit n xmm n. */
#define CANARY(n) $0x5eed00005eed0000 + n * 0x0101010101010101

#define SEED(n) movabs CANARY(n), %rbx; movq %rbx, %xmm##n; punpcklqdq %xmm##n, %xmm##n
#define CHECK(n) \
    movdqu %xmm##n, 32(%rsp); movabs CANARY(n), %rbx; \
    cmp %rbx, 32(%rsp); jne 2f; cmp %rbx, 40(%rsp); je 3f; 2: or $(1 << n), %eax; 3:

    .text
    .globl qsdlStandinCallWindows
    .hidden qsdlStandinCallWindows
    .type qsdlStandinCallWindows, @function
    .p2align 4
qsdlStandinCallWindows:
    .cfi_startproc
    push %rbp
    .cfi_adjust_cfa_offset 8
    .cfi_offset %rbp, -16
    mov %rsp, %rbp
    .cfi_def_cfa_register %rbp
    push %rbx
    .cfi_offset %rbx, -24
    sub $56, %rsp /* the callee's 32-byte home area, room to look at a register, alignment */
    mov %rdi, %rax
    mov %rsi, %rcx
    movabs CANARY(0), %rsi
    movabs CANARY(1), %rdi
    SEED(6); SEED(7); SEED(8); SEED(9); SEED(10); SEED(11); SEED(12); SEED(13); SEED(14); SEED(15)
    call *%rax
    xor %eax, %eax
    movabs CANARY(0), %rbx
    cmp %rbx, %rsi
    je 1f
    or $1, %eax
1:  movabs CANARY(1), %rbx
    cmp %rbx, %rdi
    je 1f
    or $2, %eax
1:  CHECK(6); CHECK(7); CHECK(8); CHECK(9); CHECK(10); CHECK(11); CHECK(12); CHECK(13); CHECK(14); CHECK(15)
    mov -8(%rbp), %rbx
    leave
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size qsdlStandinCallWindows, .-qsdlStandinCallWindows

    .section .note.GNU-stack, "", @progbits

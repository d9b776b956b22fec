/* Functions of the Windows x64 convention that record what a call brings: the four argument
 * registers and the stack slots of arguments 5 to 9, as raw 64-bit values. */
    .bss
    .globl recordsdl_args
    .globl recordsdl_struct
    .p2align 4
/* Referenced by the local names, so that nothing goes through the GOT. */
recordsdl_args:
args: .zero 8 * 9
recordsdl_struct:
seen: .zero 16

#define FUNCTION(name, ...) \
    .globl name; .type name, @function; .p2align 4; name: .cfi_startproc; \
    __VA_ARGS__; .cfi_endproc; .size name, .-name

#define SAVE \
    mov %rcx, args(%rip); mov %rdx, args+8(%rip); \
    mov %r8, args+16(%rip); mov %r9, args+24(%rip); \
    mov 40(%rsp), %rax; mov %rax, args+32(%rip); \
    mov 48(%rsp), %rax; mov %rax, args+40(%rip); \
    mov 56(%rsp), %rax; mov %rax, args+48(%rip); \
    mov 64(%rsp), %rax; mov %rax, args+56(%rip); \
    mov 72(%rsp), %rax; mov %rax, args+64(%rip)

/* The structure at the address in reg is recorded, then overwritten. */
#define SEE_AND_SPOIL(reg) \
    mov (reg), %rax; mov %rax, seen(%rip); mov 8(reg), %rax; \
    mov %rax, seen+8(%rip); movabs $0xeeeeeeeeeeeeeeee, %rax; \
    mov %rax, (reg); mov %rax, 8(reg)

    .text
FUNCTION(recordsdl_plain, SAVE; movabs $0x5eed5eed5eed5eed, %rax; ret)
FUNCTION(recordsdl_struct_first, SAVE; SEE_AND_SPOIL(%rcx); movabs $0x5eed5eed5eed5eed, %rax; ret)
FUNCTION(recordsdl_struct_second, SAVE; SEE_AND_SPOIL(%rdx); movabs $0x5eed5eed5eed5eed, %rax; ret)
/* Fills the result buffer and answers something else than its address. */
FUNCTION(recordsdl_struct_result, SAVE; movabs $0x0807060504030201, %rax; mov %rax, (%rcx); \
         movabs $0x100f0e0d0c0b0a09, %rax; mov %rax, 8(%rcx); \
         movabs $0x5eed5eed5eed5eed, %rax; ret)

    .section .note.GNU-stack, "", @progbits

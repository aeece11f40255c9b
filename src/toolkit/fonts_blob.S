/* The subset fonts, linked into the program so it opens no font file at run time. */
#ifdef _WIN32
    .section .rdata, "dr"
#else
    .section .rodata
#endif
    .balign 16
#define BLOB(name, file) \
    .global name; name: .incbin file; .global name##_end; name##_end: .byte 0; .balign 16

BLOB(zelk_font_sans, "sans.ttf")
BLOB(zelk_font_sans_bold, "sans_bold.ttf")
BLOB(zelk_font_mono, "mono.ttf")
BLOB(zelk_font_emoji, "emoji.ttf")

#ifdef __ELF__
    .section .note.GNU-stack, "", @progbits
#endif

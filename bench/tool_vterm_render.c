/* The reference for halvex-render's whole-process speed: feeds a file's bytes
 * to libvterm in 8-bit mode on an 80 x N screen and prints the screen as
 * UTF-8 lines with trailing blanks cut, the same work halvex-render does.
 *
 *   tool_vterm_render [--rows N] FILE|-
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vterm.h>

/* Writes one code point as one to four bytes with no terminator and returns the count, so the
   caller advances by it and must leave four bytes of room. U+2500 takes the three-byte branch and
   becomes E2 94 80. */
static size_t put_utf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

int main(int argc, char** argv) {
    int rows = 23;
    const char* path = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
            rows = atoi(argv[++i]);
        else
            path = argv[i];
    }
    /* atoi gives 0 for text that is not a number, so a bad row count ends here too. */
    if (!path || rows < 1 || rows > 1000) {
        fprintf(stderr, "usage: tool_vterm_render [--rows N] FILE|-\n");
        return 2;
    }
    FILE* in = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
    if (!in) {
        perror(path);
        return 2;
    }

    VTerm* vt = vterm_new(rows, 80);
    /* With UTF-8 off, bytes from 80h up are not joined into multi-byte characters. */
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);

    static char chunk[1 << 20];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) vterm_input_write(vt, chunk, got);
    if (in != stdin) fclose(in);

    /* The worst case per row is 80 four-byte cells and a newline, 321 bytes. */
    char* out = malloc((size_t)rows * (80 * 4 + 1));
    size_t used = 0;
    for (int y = 0; y < rows; ++y) {
        size_t row_start = used, row_end = used;
        for (int x = 0; x < 80; ++x) {
            VTermScreenCell cell;
            VTermPos pos = {y, x};
            vterm_screen_get_cell(screen, pos, &cell);
            /* An empty cell holds 0 and counts as a blank. */
            uint32_t cp = cell.chars[0] ? cell.chars[0] : ' ';
            used += put_utf8(cp, out + used);
            if (cp != ' ') row_end = used;
        }
        /* Drops the blanks after the last visible cell; an all-blank row leaves only its newline. */
        used = row_end > row_start ? row_end : row_start;
        out[used++] = '\n';
    }
    fwrite(out, 1, used, stdout);
    free(out);
    vterm_free(vt);
    return 0;
}

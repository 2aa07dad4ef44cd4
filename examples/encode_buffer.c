/* Encodes an image held in memory with plux, decodes it back and checks that
 * every byte came back: the smallest use of the library.
 *   cc encode_buffer.c $(pkg-config --cflags --libs plux) -o encode_buffer */
#include <plux/plux.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    enum { width = 320, height = 200, components = 3 };
    static unsigned char pixels[width * height * components];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(y * width + x) * components + c] = (unsigned char)(x + 2 * y + 60 * c + (x * y) % 7);

    plux_options options = {PLUX_MODE_ANALYSED, 0, NULL, NULL, 1};
    plux_buffer plx, back;
    plux_error error;
    plux_status status = plux_encode_image(pixels, width, height, components, width * components, &options, &plx,
                                           &error);
    if (status != PLUX_OK) {
        fprintf(stderr, "encode: %s: %s\n", plux_status_text(status), error.message);
        return 1;
    }
    int w, h, n;
    status = plux_decode_image(plx.data, plx.size, &back, &w, &h, &n, &error);
    if (status != PLUX_OK) {
        fprintf(stderr, "decode: %s: %s\n", plux_status_text(status), error.message);
        return 1;
    }
    const int same = w == width && h == height && n == components && back.size == sizeof pixels &&
                     memcmp(back.data, pixels, sizeof pixels) == 0;
    printf("%s: %zu bytes -> %zu bytes, %s\n", plux_version(), sizeof pixels, plx.size,
           same ? "restored exactly" : "RESTORED WRONGLY");
    plux_buffer_free(&plx);
    plux_buffer_free(&back);
    return same ? 0 : 1;
}

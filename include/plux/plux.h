/* plux: lossless image compression, as a library.
 *
 * Buffers in, buffers out: an image held in memory (or the bytes of a whole
 * Targa, Sun raster, netpbm or PNG file) becomes the bytes of a .plx file, and
 * back. Every function returns a status; nothing is printed, nothing exits,
 * and no state is shared between calls, so any number of threads may code at
 * once.
 * Buffers the library returns are freed with plux_buffer_free. */
#ifndef PLUX_PLUX_H
#define PLUX_PLUX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PLUX_SHARED_BUILD)
#define PLUX_API __attribute__((visibility("default")))
#else
#define PLUX_API
#endif

typedef enum plux_status {
    PLUX_OK = 0,
    PLUX_ERROR_ARGUMENT = 1,     /* a null pointer, a size out of range */
    PLUX_ERROR_UNSUPPORTED = 2,  /* a source image plux does not read */
    PLUX_ERROR_NOT_PLX = 3,      /* not a .plx file, or one of a later version */
    PLUX_ERROR_DAMAGED = 4,      /* a .plx file cut short or damaged */
    PLUX_ERROR_MEMORY = 5,       /* not enough memory for this image */
    PLUX_ERROR_INTERNAL = 6
} plux_status;

typedef enum plux_mode {
    PLUX_MODE_FAST = 0,     /* the command line's `c` */
    PLUX_MODE_ANALYSED = 1, /* `cx`: linear predictors fitted to each band; slower, smaller */
    PLUX_MODE_Z = 2         /* `cz`: independent strips, coded and decoded on all cores (a version-4 file) */
} plux_mode;

/* Called now and then while an image is coded: `done` of `total` steps. */
typedef void (*plux_progress_fn)(void* user, long done, long total);

typedef struct plux_options {
    plux_mode mode;
    int threads;                /* analysis threads of PLUX_MODE_ANALYSED, strip threads of PLUX_MODE_Z;
                                   0: all cores. The file is the same for any count */
    plux_progress_fn progress;  /* may be null */
    void* user;                 /* handed to `progress` */
    int effort;                 /* PLUX_MODE_ANALYSED and PLUX_MODE_Z: 1 to 9, more time for smaller files
                                   that every decoder reads; 0: the default, 1 (analysed), 3 (mode z) */
} plux_options;

typedef struct plux_buffer {
    unsigned char* data;
    size_t size;
} plux_buffer;

/* Where a function may say more than its status: the message, as the
 * command line would print it (may be null). */
typedef struct plux_error {
    char message[256];
} plux_error;

PLUX_API const char* plux_version(void);
PLUX_API const char* plux_status_text(plux_status status);
PLUX_API void plux_buffer_free(plux_buffer* buffer);

/* An image of `width` x `height` pixels of `components` bytes each (1 grey,
 * 3 colour, 4 colour and alpha), rows `stride` bytes apart, top row first.
 * `options` may be null (fast mode). */
PLUX_API plux_status plux_encode_image(const unsigned char* pixels, int width, int height, int components,
                                       size_t stride, const plux_options* options, plux_buffer* out,
                                       plux_error* error);

/* The image of a .plx file made by plux_encode_image: its pixels (rows
 * width x components bytes apart, top row first) and dimensions. */
PLUX_API plux_status plux_decode_image(const unsigned char* plx, size_t size, plux_buffer* pixels, int* width,
                                       int* height, int* components, plux_error* error);

/* The bytes of a whole source file (Targa, Sun raster, netpbm, PNG) into the bytes of
 * its .plx file, and back, exactly as the command line does. */
PLUX_API plux_status plux_compress_file(const unsigned char* source, size_t size, const plux_options* options,
                                        plux_buffer* out, plux_error* error);
PLUX_API plux_status plux_decompress_file(const unsigned char* plx, size_t size, plux_buffer* out,
                                          plux_error* error);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Builds the two texts that runPlux prints for --help and --version, each as a complete string
 * ending in a newline. Both are printed before the banner and end the run with 0, so each has to
 * make sense alone. The help is one fixed literal, while the version text is formatted from
 * kFormatVersion and follows it without an edit.
 */
#include "driver/help_text.h"

#include <cstdio>

#include "driver/container.h"

namespace plux {

// Adjacent literals join into one string, so each line of text needs its own newline. Nothing in
// it is computed: the effort defaults 1 and 3, the range 1 to 9 and the exit numbers are typed by
// hand and must be edited together with the code that decides them. Statuses 254, 253, 251 and 250
// are the negative results -2, -3, -5 and -6 reduced to eight bits: a failed write gives -5, and
// 256 - 5 = 251. Lines are broken by hand to stay within 80 columns.
std::string helpText() {
    return "Usage: plux c[x|z]|e [options] source [destination]\n"
           "Compresses a Targa, Sun raster, netpbm (PGM, PPM, PAM) or PNG image\n"
           "losslessly into a .plx file, and restores the image file from it: byte\n"
           "for byte, and a PNG with the same pixels and every other chunk.\n"
           "\n"
           "Commands:\n"
           "  c   compress source into destination (default: the source's name with\n"
           "      .plx, in the current directory; a destination gets no extension;\n"
           "      a folder, or a name ending in /, holds the file under that name)\n"
           "  cx  the same in analysed mode: slower, usually smaller\n"
           "  cz  the same in mode z: each image coded in independent strips, so\n"
           "      both compressing and restoring use all cores (a version-4 file)\n"
           "  e   restore source (.plx is added to a name without a full stop) into\n"
           "      destination (default: the source's name in the current directory;\n"
           "      .tga, .ras, .pgm, .ppm, .pam or .png is added, by the stored kind,\n"
           "      to a name without one; a folder holds the file under its default name)\n"
           "\n"
           "Options (after the command, before the paths):\n"
           "  -q, --quiet        no banner, no progress and no result: errors only\n"
           "  -j N, --threads N  cx: use at most N analysis threads; cz and e of a mode z\n"
           "                     file: N strip threads (default: all cores); the file\n"
           "                     is the same for every N\n"
           "  --effort N         cx, cz: effort from 1 to 9 (default: 1 for cx, 3 for\n"
           "                     cz); higher levels take longer for smaller files,\n"
           "                     read by every decoder of the format\n"
           "  --                 end of options: a path after it may start with '-'\n"
           "  -h, --help         this text\n"
           "  --version          program and file format versions\n"
           "\n"
           "An existing destination is replaced; the source is never removed. The\n"
           "result takes the permission bits and dates of what it was made from.\n"
           "Backslashes in paths are taken as forward slashes; only a single letter and\n"
           "a colon at the start of a source path (a drive, as in d:pic.tga) is cut off\n"
           "when its name is derived.\n"
           "\n"
           "Examples:\n"
           "  plux c pic.tga             writes pic.plx\n"
           "  plux cx -j 4 pic.ras out   writes out, analysed on at most 4 threads\n"
           "  plux cx --effort 9 pic.tga writes pic.plx, analysed at the most effort\n"
           "  plux cz pic.png            writes pic.plx in mode z, on all cores\n"
           "  plux e pic                 restores pic.tga (or pic.ras) from pic.plx\n"
           "  plux e -q pic.plx back.tga restores exactly back.tga, printing nothing\n"
           "\n"
           "Exit status:\n"
           "  0    success (also after \"Unknown command.\", --help and --version)\n"
           "  255  a failure plux found itself: usage, an option, a source it cannot\n"
           "       open or read as an image, a file that is not a .plx file of this\n"
           "       version, damaged data after the image, a restored file that fails\n"
           "       the check the .plx carries, an output it cannot create\n"
           "  254  ERROR 002, a file cannot be opened or created\n"
           "  253  ERROR 003, a finished file cannot be renamed to its final name\n"
           "  251  ERROR 005, a file cannot be written (a full disk)\n"
           "  250  ERROR 006, a file cannot be read (a cut .plx file)\n"
           "  255  also ERROR 001 (free space unknown) and ERROR 301 (an internal check;\n"
           "       damaged compressed data usually ends here)\n";
}

// One constant fills all three places: with kFormatVersion at 3 the text says 1.03, version 3 and
// PLX3. The two-digit padding applies to the program's version only.
std::string versionText() {
    // The finished text is 105 characters at present, which leaves room for its terminator;
    // snprintf would cut a longer one short instead of writing past the array.
    char text[160];
    std::snprintf(text, sizeof text,
                  "plux 1.%02d (Standalone PLUMO v2.00 image compressor)\n"
                  "file format version %d (.plx files start with \"PLX%d\")\n",
                  kFormatVersion, kFormatVersion, kFormatVersion);
    // The conversion to std::string copies the characters before the local array goes out of
    // scope.
    return text;
}

}  // namespace plux

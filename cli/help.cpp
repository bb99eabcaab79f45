/*
 * Builds kvtool's help and version texts as strings and leaves the printing to the caller. The
 * wording sits in constants: one lead part per subcommand, one for the whole tool, and three
 * shared sections on outputs, common options and exit status. HelpText joins a lead part with the
 * shared sections, so an edit to a shared section shows up in each help text that includes it. The
 * texts repeat defaults, formats and depths that the code sets elsewhere, and nothing ties the two
 * together, so a change there needs a matching edit here.
 */
#include "cli/help.h"

#ifndef KVTOOL_VERSION
// Used when the build does not define the macro itself. A value given by the build must be a
// quoted string literal as well, because VersionText joins it to its neighbours at compile time; a
// bare 1.10 would not compile there.
#define KVTOOL_VERSION "1.10"
#endif

namespace kivo::cli {

namespace {

// The options every subcommand takes.
const char COMMON[] =
    "Common options:\n"
    "  -j N                 work on N files at once (default: the number of cores for\n"
    "                       several files); the output is the same as with -j 1\n"
    "  --threads N          threads for each picture (default: every processor for one\n"
    "                       file; 1 for several, the last ones of a batch sharing the\n"
    "                       processors the others have left); the output is the same\n"
    "                       as with 1\n"
    "  --progress           always show the progress line on standard error (files done,\n"
    "                       rows of the current file); on a terminal it appears by itself\n"
    "                       once a batch runs for more than a second\n"
    "  --quiet              no progress line and no compression reports\n"
    "  --memory-limit BYTES cap on the memory the library holds at once (K, M, G may\n"
    "                       follow); larger images go to swap files in $TMP. The\n"
    "                       environment variable KV_MEMORY_LIMIT takes the same values\n"
    "  -h, --help           this help; kvtool COMMAND --help for one command\n"
    "  --version            the version\n";

// The two forms of naming outputs and how outputs reach their place.
const char OUTPUTS[] =
    "Outputs: SRC DST writes one file; SRC... -d DIR (or SRC... DIR when DIR is an existing\n"
    "folder) writes each output into DIR, named by cutting the source name at its last dot\n"
    "and adding the format's extension (TGA, TIF, PCX, GIF, BMP, CMP, JFI, JTI), so\n"
    "sunset.tga becomes DIR/sunset.CMP; DIR is made when missing, and two sources that would\n"
    "write one output are refused. A file is written unnamed beside its target and put in\n"
    "place only when it succeeded (an older file stays until then and keeps its permission\n"
    "bits; one you cannot write is not replaced); a symbolic link is followed. Devices and\n"
    "FIFOs are written through, never replaced. \"-\" is standard input as the source and\n"
    "standard output as the output of SRC DST (kvtool decompress -t bmp x.jpg - | ...).\n";

// Exit statuses, error lines and cancelling.
const char STATUS[] =
    "Exit status: 0 when every file succeeded, 1 when any failed or the run was cancelled,\n"
    "2 for a usage error. A failed file prints \"kvtool: FILE: MEANING (CODE)\" on standard\n"
    "error. Ctrl-C, or Escape typed on the terminal, cancels the running files (-29) and\n"
    "leaves no partial output; a second Ctrl-C leaves at once.\n";

// kvtool --help: every subcommand with an example.
const char OVERVIEW[] =
    "Usage: kvtool COMMAND [OPTIONS] FILE...\n"
    "The KIVOView image library on the command line: the same operations as KV's\n"
    "Information, Convert, Compress and Decompress commands, for many files at once.\n"
    "\n"
    "Commands:\n"
    "  info FILE...             format, size and depth of each file\n"
    "                           example: kvtool info photo.tga scan.pcx\n"
    "  convert    [-t FORMAT] [-b BITS] [-s WxH] [--os2]   SRC DST | SRC... -d DIR\n"
    "                           between PCX, GIF, TIF, TGA and BMP; KIVO, JFIF and JTIF\n"
    "                           sources are decompressed\n"
    "                           example: kvtool convert -b 8 photo.tga photo.gif\n"
    "  compress   [-t TYPE] [-q QFACTOR] [--palette]       SRC DST | SRC... -d DIR\n"
    "                           to KIVO, JFIF, JTIF, K_JFIF or K_JTIF\n"
    "                           example: kvtool compress -q 50 photo.tga photo.jpg\n"
    "  decompress [-t FORMAT] [-b BITS] [--os2]            SRC DST | SRC... -d DIR\n"
    "                           KIVO, JFIF and JTIF files to a bitmap format\n"
    "                           example: kvtool decompress -t bmp *.CMP -d out\n"
    "\n";

// kvtool info --help.
const char INFO_HELP[] =
    "Usage: kvtool info [OPTIONS] FILE...\n"
    "Prints one line per file, recognising the format by the contents (never the name):\n"
    "  FILE: FORMAT WIDTHxHEIGHT BITS-bit SIZE bytes\n"
    "FORMAT is PCX, GIF, TIF, TGA, KIVO, BMP, JFIF or JTIF; BITS the depth the header\n"
    "states; SIZE the length of the file.\n"
    "\n"
    "Example:\n"
    "  $ kvtool info sunset.tga\n"
    "  sunset.tga: TGA 640x480 24-bit 921618 bytes\n"
    "\n";

// kvtool convert --help.
const char CONVERT_HELP[] =
    "Usage: kvtool convert [-t FORMAT] [-b BITS] [-s WxH] [--os2] [OPTIONS] SRC DST\n"
    "       kvtool convert [-t FORMAT] [-b BITS] [-s WxH] [--os2] [OPTIONS] SRC... -d DIR\n"
    "Reads each source (PCX, GIF, TIF, TGA or BMP) and writes it in another format, as KV's\n"
    "Convert command does. KIVO, JFIF and JTIF sources are decompressed.\n"
    "\n"
    "  -t FORMAT  pcx, gif, tif, tga or bmp. Without -t the output name's extension decides\n"
    "             (.tga, .tif, .tiff, .pcx, .gif, .bmp in any case); with a folder and no\n"
    "             -t each file keeps its own format (TGA for compressed sources)\n"
    "  -b BITS    the output depth: PCX 1, 4, 8; GIF 8; TIF 1, 8, 24; TGA 8, 16, 24, 32;\n"
    "             BMP 4, 8, 24. Default: the source's depth where the writer takes it,\n"
    "             else its deepest. Deep images written at 8 bits or fewer are reduced to\n"
    "             256 chosen colours\n"
    "  -s WxH     resize to W by H pixels first\n"
    "  --os2      BMP output in the OS/2 bitmap layout\n"
    "\n"
    "Example:\n"
    "  kvtool convert -t bmp --os2 -b 8 photo.tga photo.bmp\n"
    "  kvtool convert -s 320x240 *.tga -d small\n"
    "\n";

// kvtool compress --help.
const char COMPRESS_HELP[] =
    "Usage: kvtool compress [-t TYPE] [-q QFACTOR] [--palette] [OPTIONS] SRC DST\n"
    "       kvtool compress [-t TYPE] [-q QFACTOR] [--palette] [OPTIONS] SRC... -d DIR\n"
    "Compresses each source of 8 bits per pixel or more (PCX, GIF, TIF, TGA, BMP), as KV's\n"
    "Compress command does, and reports sizes, ratio and time (not with --quiet).\n"
    "\n"
    "  -t TYPE     kivo, jfif, jtif, k_jfif or k_jtif (K_ types sample colour 2 x 1).\n"
    "              Without -t the output name's extension decides: .cmp KIVO; .jfi, .jfif,\n"
    "              .jpg, .jpeg JFIF; .jti, .jtif, .tif, .tiff JTIF; in a folder: KIVO\n"
    "  -q QFACTOR  0..255, or for KIVO one of the presets PQ1, PQ2 (perfect quality),\n"
    "              QFS, QMS (quality first), QS (balanced), SQS, SQT (size first), MCQ,\n"
    "              MC (maximum compression). Default: PQ2 for KIVO, 50 for the other\n"
    "              types. QFactor is not JPEG quality, it runs the other way: a higher\n"
    "              QFactor scales the tables up, so the file is smaller and coarser. For\n"
    "              JFIF and JTIF the tables are the standard ones x QFactor / 50: 50 gives\n"
    "              those of cjpeg -quality 50, 25 those of cjpeg -quality 75 (within one\n"
    "              step: cjpeg rounds, kvtool rounds down), 10 about cjpeg -quality 90;\n"
    "              1..255, and 0 only for sources of 8 bits or fewer (whose QFactor is\n"
    "              raised by 8). For KIVO QFactor + 6 is used (19 matches 25), and above\n"
    "              100 every second row is coded at QFactor / 2\n"
    "  --palette   a KIVO file also carries a 256-colour palette\n"
    "\n"
    "Example:\n"
    "  kvtool compress -t k_jfif -q 30 photo.tga photo.jpg\n"
    "  kvtool compress -q QS *.tga -d packed\n"
    "\n";

// kvtool decompress --help.
const char DECOMPRESS_HELP[] =
    "Usage: kvtool decompress [-t FORMAT] [-b BITS] [--os2] [OPTIONS] SRC DST\n"
    "       kvtool decompress [-t FORMAT] [-b BITS] [--os2] [OPTIONS] SRC... -d DIR\n"
    "Decompresses KIVO, JFIF and JTIF files (JPEG files of other programs too) to a bitmap\n"
    "file, as KV's Decompress command does.\n"
    "\n"
    "  -t FORMAT  pcx, gif, tif, tga or bmp; without -t the output name's extension decides;\n"
    "             in a folder: TGA\n"
    "  -b BITS    TGA 8, 16, 24, 32; PCX 8; GIF 8; TIF 8, 24; BMP 4, 8, 24. Default: the\n"
    "             source's depth (24, or 8 for grey KIVO files) where the format takes it,\n"
    "             else its deepest\n"
    "  --os2      BMP output in the OS/2 bitmap layout\n"
    "\n"
    "Example:\n"
    "  kvtool decompress photo.jpg photo.tga\n"
    "  kvtool decompress -t gif -j 4 *.CMP -d gifs\n"
    "\n";

} // namespace

// Each call builds a new string that the caller owns. The lead parts end with a blank line, while
// OUTPUTS and COMMON end with a plain newline; that is why a "\n" stands after those two and none
// after the lead part. A new section has to keep to this, or blank lines go missing or double.
std::string HelpText(Command command) {
    switch (command) {
    // The info command writes no output file, so the section on naming outputs is left out; its
    // help ends with the common options.
    case Command::Info:
        // The first operand must become a std::string, since + cannot join two character arrays.
        // The sample line in INFO_HELP follows the layout RunInfo prints, and its size adds up:
        // 640 x 480 x 3 = 921600 bytes of pixels plus the 18-byte TGA header make 921618.
        return std::string(INFO_HELP) + COMMON;
    case Command::Convert:
        // The depths listed here are wider than those for decompress: PCX at 1 and 4 bits and TIF
        // at 1 bit are offered for compressed sources too, because RunConvert reaches them through
        // a scratch TGA.
        return std::string(CONVERT_HELP) + OUTPUTS + "\n" + COMMON + "\n" + STATUS;
    case Command::Compress:
        // The defaults named in this text, PQ2 and 50, are the constants DEFAULT_KIVO_QFACTOR and
        // DEFAULT_JPEG_QFACTOR in cli/codec_commands.cpp. Its cjpeg comparison follows from the
        // scaling: QFactor 25 gives 25 / 50 = half the standard tables, which is what quality 75
        // gives, and 10 / 50 = a fifth matches quality 90.
        return std::string(COMPRESS_HELP) + OUTPUTS + "\n" + COMMON + "\n" + STATUS;
    case Command::Decompress:
        // The depths in this text stand for what the decompress entry points offer directly, so a
        // depth added there belongs here and in the convert help.
        return std::string(DECOMPRESS_HELP) + OUTPUTS + "\n" + COMMON + "\n" + STATUS;
    // Takes Command::None and any value without a case of its own. A subcommand added to the enum
    // therefore gets the overview until it has a case here, and with a default label compilers
    // usually give no warning about the missing one.
    default:
        // Same order as the subcommand texts: lead part, outputs, common options, exit status.
        // STATUS ends with its own newline, so nothing follows it.
        return std::string(OVERVIEW) + OUTPUTS + "\n" + COMMON + "\n" + STATUS;
    }
}

std::string VersionText() {
    // The three literals become one at compile time; with the fallback version the result is
    // "kvtool 1.10" and a newline, so the caller need not add a line end.
    return "kvtool " KVTOOL_VERSION "\n";
}

} // namespace kivo::cli

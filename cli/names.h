#pragma once
// Formats and names on kvtool's command line: the bitmap formats and compressed types a user
// names with -t, the extensions that choose them when -t is absent, the names of outputs made
// in a target folder, and the pixel depths each writer accepts.
#include <string>
#include <vector>

namespace kivo::cli {

// A bitmap output format of convert and decompress.
struct BitmapFormat {
    const char *word;                // the -t word: pcx, gif, tif, tga, bmp
    int fileType;                    // the library's format code (FILE_PCX ...)
    std::vector<int> convertBits;    // depths the format's writer accepts, lowest first
    std::vector<int> decompressBits; // depths the decompress entry point offers, lowest first
};

// A compressed output type of compress.
struct CompressedType {
    const char *word; // the -t word: kivo, jfif, jtif, k_jfif, k_jtif
    int code;         // the compressed type code 0..4
    int fileType;     // the format code whose extension names its files (KIVO, JFIF, JTIF)
};

// The format of a -t word (case-insensitive), or null.
const BitmapFormat *BitmapFormatByWord(const std::string &word);
// The format of a library format code (FILE_BMP_OS2 counts as BMP), or null.
const BitmapFormat *BitmapFormatByType(int fileType);
// The bitmap format an output name's extension asks for (TGA, TIF, TIFF, PCX, GIF, BMP in any
// case), or null.
const BitmapFormat *BitmapFormatByName(const std::string &path);

// The compressed type of a -t word (case-insensitive), or null.
const CompressedType *CompressedTypeByWord(const std::string &word);
// The compressed type an output name's extension asks for: CMP is KIVO; JFI, JFIF, JPG and JPEG
// are JFIF; JTI, JTIF, TIF and TIFF are JTIF (any case). Null for any other extension.
const CompressedType *CompressedTypeByName(const std::string &path);

// The extension the profile gives files of a format code by default (TGA, TIF, PCX, GIF, BMP,
// CMP, JFI, JTI), or empty for codes without one.
std::string DefaultExtension(int fileType);
// The name for a type: the name cut at its last "." with "." and the type's extension appended
// ("sunset.tga" for KIVO gives "sunset.CMP"; a name without a dot just gets the extension).
std::string NameForType(const std::string &name, int fileType);

// The name the dialogs show for a format code: PCX, GIF, TIF, TGA, KIVO, BMP, JFIF, JTIF, or
// empty for other codes.
const char *FormatName(int fileType);

// The depth to write when none is asked for: the source's depth when the list has it, else the
// deepest of the list.
int DefaultDepth(int sourceBits, const std::vector<int> &accepted);
// "1, 4, 8" for messages.
std::string DepthList(const std::vector<int> &accepted);
bool DepthAccepted(int bits, const std::vector<int> &accepted);

// The code that selects a bitmap format and depth at the decompress entry points (TGA 0..3,
// PCX 9, GIF 10, TIFF 7 and 8, BMP 4, 5, 24 or with the OS/2 layout 104, 108, 124), or -1 when
// the entry point offers no such depth.
int DecompressCode(int fileType, int bits, bool os2);

} // namespace kivo::cli

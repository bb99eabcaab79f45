#include "cli/names.h"

#include <algorithm>
#include <strings.h>

#include "host/file.h"
#include "image/image_desc.h"

namespace kivo::cli {

namespace {

// The bitmap formats with the depths of their writers and of the decompress entry points.
const BitmapFormat BITMAP_FORMATS[] = {
    {"pcx", FILE_PCX, {1, 4, 8}, {8}},         {"gif", FILE_GIF, {8}, {8}},
    {"tif", FILE_TIFF, {1, 8, 24}, {8, 24}},   {"tga", FILE_TGA, {8, 16, 24, 32}, {8, 16, 24, 32}},
    {"bmp", FILE_BMP, {4, 8, 24}, {4, 8, 24}},
};

// The compressed types in the order of their codes 0..4.
const CompressedType COMPRESSED_TYPES[] = {
    {"kivo", 0, FILE_KIVO},   {"jfif", 1, FILE_JFIF},   {"jtif", 2, FILE_JTIF},
    {"k_jfif", 3, FILE_JFIF}, {"k_jtif", 4, FILE_JTIF},
};

// Extension words and what they choose.
struct ExtensionWord {
    const char *ext; // without the dot
    int value;       // a format code (bitmap table) or a compressed type code
};

// Extensions that name a bitmap format (convert, decompress).
const ExtensionWord BITMAP_EXTENSIONS[] = {
    {"tga", FILE_TGA}, {"tif", FILE_TIFF}, {"tiff", FILE_TIFF},
    {"pcx", FILE_PCX}, {"gif", FILE_GIF},  {"bmp", FILE_BMP},
};

// Extensions that name a compressed type (compress).
const ExtensionWord COMPRESSED_EXTENSIONS[] = {
    {"cmp", 0}, {"jfi", 1},  {"jfif", 1}, {"jpg", 1},  {"jpeg", 1},
    {"jti", 2}, {"jtif", 2}, {"tif", 2},  {"tiff", 2},
};

// How the dialogs name a format code and which extension the profile gives its files.
struct FormatNames {
    int fileType;          // the format code
    const char *name;      // the File Information dialog's name
    const char *extension; // the profile's default extension
};

// Every format code with a name.
const FormatNames FORMAT_NAMES[] = {
    {FILE_PCX, "PCX", "PCX"},   {FILE_GIF, "GIF", "GIF"},   {FILE_TIFF, "TIF", "TIF"},
    {FILE_TGA, "TGA", "TGA"},   {FILE_KIVO, "KIVO", "CMP"}, {FILE_BMP, "BMP", "BMP"},
    {FILE_JFIF, "JFIF", "JFI"}, {FILE_JTIF, "JTIF", "JTI"},
};

const FormatNames *NamesOf(int fileType) {
    for (const FormatNames &n : FORMAT_NAMES)
        if (n.fileType == fileType)
            return &n;
    return nullptr;
}

// The extension of a path's last component (after its last "."), or empty.
std::string ExtensionOf(const std::string &path) {
    std::string name = host::PathFileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

template <size_t N> int LookUpExtension(const ExtensionWord (&table)[N], const std::string &path) {
    std::string ext = ExtensionOf(path);
    for (const ExtensionWord &e : table)
        if (!ext.empty() && strcasecmp(e.ext, ext.c_str()) == 0)
            return e.value;
    return -1;
}

} // namespace

const BitmapFormat *BitmapFormatByWord(const std::string &word) {
    for (const BitmapFormat &f : BITMAP_FORMATS)
        if (strcasecmp(f.word, word.c_str()) == 0)
            return &f;
    // "tiff" is the usual spelling of the TIFF format's name.
    if (strcasecmp(word.c_str(), "tiff") == 0)
        return BitmapFormatByType(FILE_TIFF);
    return nullptr;
}

const BitmapFormat *BitmapFormatByType(int fileType) {
    if (fileType == FILE_BMP_OS2)
        fileType = FILE_BMP;
    for (const BitmapFormat &f : BITMAP_FORMATS)
        if (f.fileType == fileType)
            return &f;
    return nullptr;
}

const BitmapFormat *BitmapFormatByName(const std::string &path) {
    int type = LookUpExtension(BITMAP_EXTENSIONS, path);
    return type < 0 ? nullptr : BitmapFormatByType(type);
}

const CompressedType *CompressedTypeByWord(const std::string &word) {
    for (const CompressedType &t : COMPRESSED_TYPES)
        if (strcasecmp(t.word, word.c_str()) == 0)
            return &t;
    return nullptr;
}

const CompressedType *CompressedTypeByName(const std::string &path) {
    int code = LookUpExtension(COMPRESSED_EXTENSIONS, path);
    return code < 0 ? nullptr : &COMPRESSED_TYPES[code];
}

std::string DefaultExtension(int fileType) {
    const FormatNames *n = NamesOf(fileType == FILE_BMP_OS2 ? FILE_BMP : fileType);
    return n ? n->extension : "";
}

std::string NameForType(const std::string &name, int fileType) {
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    return base + "." + DefaultExtension(fileType);
}

const char *FormatName(int fileType) {
    const FormatNames *n = NamesOf(fileType);
    return n ? n->name : "";
}

bool DepthAccepted(int bits, const std::vector<int> &accepted) {
    return std::find(accepted.begin(), accepted.end(), bits) != accepted.end();
}

int DefaultDepth(int sourceBits, const std::vector<int> &accepted) {
    return DepthAccepted(sourceBits, accepted) ? sourceBits : accepted.back();
}

std::string DepthList(const std::vector<int> &accepted) {
    std::string s;
    for (int b : accepted)
        s += (s.empty() ? "" : ", ") + std::to_string(b);
    return s;
}

int DecompressCode(int fileType, int bits, bool os2) {
    switch (fileType) {
    case FILE_TGA:
        switch (bits) {
        case 8:
            return 0;
        case 16:
            return 1;
        case 24:
            return 2;
        case 32:
            return 3;
        }
        return -1;
    case FILE_PCX:
        return bits == 8 ? 9 : -1;
    case FILE_GIF:
        return bits == 8 ? 10 : -1;
    case FILE_TIFF:
        return bits == 8 ? 7 : bits == 24 ? 8 : -1;
    case FILE_BMP:
    case FILE_BMP_OS2:
        if (bits != 4 && bits != 8 && bits != 24)
            return -1;
        // Windows layout: 4, 5, 24; the OS/2 layout: 100 plus the depth.
        if (os2 || fileType == FILE_BMP_OS2)
            return 100 + bits;
        return bits == 8 ? 5 : bits;
    default:
        return -1;
    }
}

} // namespace kivo::cli

// Output names, extensions, depths and the decompress entry points' format codes.
#include <gtest/gtest.h>

#include "cli/names.h"
#include "image/image_desc.h"

using namespace kivo;
using namespace kivo::cli;

namespace {

// Only the text after the last dot is replaced, so "my.holiday.photo.tga" keeps its inner dots and
// becomes "my.holiday.photo.JFI". A name without a dot gets the extension appended. The stem keeps
// its case while the new extension is in capitals, and both BMP types share the extension BMP.
TEST(Names, NameForTypeCutsAtTheLastDot) {
    struct Case {
        const char *name;
        int type;
        const char *expected;
    };
    const Case cases[] = {
        {"SUNSET.TGA", FILE_KIVO, "SUNSET.CMP"},
        {"sunset.tga", FILE_BMP, "sunset.BMP"},
        {"my.holiday.photo.tga", FILE_JFIF, "my.holiday.photo.JFI"},
        {"noext", FILE_TGA, "noext.TGA"},
        {"scan.pcx", FILE_BMP_OS2, "scan.BMP"},
        {"a.cmp", FILE_JTIF, "a.JTI"},
        {"a.cmp", FILE_TIFF, "a.TIF"},
        {"a.tif", FILE_PCX, "a.PCX"},
        {"a.tif", FILE_GIF, "a.GIF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NameForType(c.name, c.type), c.expected) << c.name;
}

// Each path goes through both lookups, so a row also checks that the other table does not claim
// it. TIF and TIFF are in both tables: a bitmap format and compressed type 2. The dot must belong
// to the last part of the path, so "folder.tga/noext" matches nothing, and neither does the bare
// word "tga".
TEST(Names, ExtensionsChooseFormatsInAnyCase) {
    struct Case {
        const char *path;
        int bitmap;     // format code, 0 for none
        int compressed; // compressed type code, -1 for none
    };
    const Case cases[] = {
        {"out.tga", FILE_TGA, -1},
        {"dir.d/OUT.TIF", FILE_TIFF, 2},
        {"x.Tiff", FILE_TIFF, 2},
        {"x.pcx", FILE_PCX, -1},
        {"x.GIF", FILE_GIF, -1},
        {"x.bmp", FILE_BMP, -1},
        {"x.CMP", 0, 0},
        {"x.jfi", 0, 1},
        {"x.JFIF", 0, 1},
        {"x.jpg", 0, 1},
        {"x.JPEG", 0, 1},
        {"x.jti", 0, 2},
        {"x.jtif", 0, 2},
        {"x.png", 0, -1},
        {"tga", 0, -1},
        {"folder.tga/noext", 0, -1},
    };
    // A null result is folded into a number the table can hold. For compressed types that has to
    // be -1, because 0 is the code of a real type, the one for x.CMP.
    for (const Case &c : cases) {
        const BitmapFormat *f = BitmapFormatByName(c.path);
        EXPECT_EQ(f ? f->fileType : 0, c.bitmap) << c.path;
        const CompressedType *t = CompressedTypeByName(c.path);
        EXPECT_EQ(t ? t->code : -1, c.compressed) << c.path;
    }
}

// Words are matched in any case, and the two word lists are separate: "kivo" is no bitmap format
// and "tga" is no compressed type.
TEST(Names, WordsOfFormatsAndTypes) {
    EXPECT_EQ(BitmapFormatByWord("TGA")->fileType, FILE_TGA);
    EXPECT_EQ(BitmapFormatByWord("tiff")->fileType, FILE_TIFF);
    EXPECT_EQ(BitmapFormatByWord("kivo"), nullptr);
    EXPECT_EQ(CompressedTypeByWord("K_JTIF")->code, 4);
    EXPECT_EQ(CompressedTypeByWord("k_jfif")->fileType, FILE_JFIF);
    EXPECT_EQ(CompressedTypeByWord("tga"), nullptr);
    EXPECT_STREQ(FormatName(FILE_TIFF), "TIF");
    EXPECT_STREQ(FormatName(FILE_JTIF), "JTIF");
    // An unknown code gives an empty string, not null; EXPECT_STREQ would fail on null.
    EXPECT_STREQ(FormatName(7), "");
}

// A source depth that the format offers is kept. Any other depth goes to the deepest one offered,
// not the nearest: a 4-bit source becomes 32 bits in TGA, not 8.
TEST(Names, DefaultDepthIsTheSourcesOrTheDeepest) {
    struct Case {
        int fileType;
        int sourceBits;
        int expected;
    };
    const Case cases[] = {
        {FILE_TGA, 24, 24}, {FILE_TGA, 16, 16}, {FILE_TGA, 4, 32}, {FILE_GIF, 24, 8},
        {FILE_PCX, 4, 4},   {FILE_PCX, 24, 8},  {FILE_TIFF, 1, 1}, {FILE_TIFF, 32, 24},
        {FILE_BMP, 1, 24},  {FILE_BMP, 8, 8},   {FILE_GIF, 5, 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DefaultDepth(c.sourceBits, BitmapFormatByType(c.fileType)->convertBits),
                  c.expected)
            << c.fileType << " from " << c.sourceBits;
    // Decompressing to PCX offers 8 bits only.
    EXPECT_EQ(DefaultDepth(24, BitmapFormatByType(FILE_PCX)->decompressBits), 8);
    EXPECT_EQ(DepthList(BitmapFormatByType(FILE_TGA)->convertBits), "8, 16, 24, 32");
}

// The result -1 means that decompressing cannot write this pair. OS/2 output can be asked for by
// the flag or by the type, so FILE_BMP with the flag and FILE_BMP_OS2 without it both give 108 at
// 8 bits.
TEST(Names, DecompressCodesOfEveryFormatAndDepth) {
    struct Case {
        int fileType;
        int bits;
        bool os2;
        int code;
    };
    const Case cases[] = {
        {FILE_TGA, 8, false, 0},       {FILE_TGA, 16, false, 1},  {FILE_TGA, 24, false, 2},
        {FILE_TGA, 32, false, 3},      {FILE_TGA, 4, false, -1},  {FILE_PCX, 8, false, 9},
        {FILE_PCX, 4, false, -1},      {FILE_GIF, 8, false, 10},  {FILE_GIF, 24, false, -1},
        {FILE_TIFF, 8, false, 7},      {FILE_TIFF, 24, false, 8}, {FILE_TIFF, 1, false, -1},
        {FILE_BMP, 4, false, 4},       {FILE_BMP, 8, false, 5},   {FILE_BMP, 24, false, 24},
        {FILE_BMP, 4, true, 104},      {FILE_BMP, 8, true, 108},  {FILE_BMP, 24, true, 124},
        {FILE_BMP_OS2, 8, false, 108}, {FILE_BMP, 16, false, -1}, {FILE_KIVO, 24, false, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecompressCode(c.fileType, c.bits, c.os2), c.code)
            << c.fileType << " " << c.bits << " " << c.os2;
}

} // namespace

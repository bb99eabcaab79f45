// The shared table of return codes and their meanings.
#include <set>
#include <string>

#include "image/return_codes.h"
#include "support/test_support.h"

namespace {

using namespace kivo;

// Walks the codes by name and gathers their values and texts in two sets, then compares the set
// sizes with the length of the list. A new code has to be added to the list and to the literal
// count below.
TEST(ReturnCodeMeaning, EveryCodeOfTheTableHasItsOwnMeaning) {
    const int codes[] = {IMG_OK,
                         IMG_NONE,
                         IMG_ERR_MEMORY,
                         IMG_ERR_NOSTORAGE,
                         IMG_ERR_NOCACHE,
                         IMG_ERR_SEEK,
                         IMG_ERR_WRITE,
                         IMG_ERR_NOFILE,
                         IMG_ERR_READ,
                         IMG_ERR_NONAME,
                         IMG_ERR_FORMAT,
                         IMG_ERR_OPEN,
                         IMG_ERR_ROW,
                         IMG_ERR_TGATYPE,
                         IMG_ERR_TYPE,
                         IMG_ERR_CREATE,
                         IMG_ERR_COMPRESSION,
                         IMG_ERR_DIRECT,
                         IMG_ERR_QFACTOR,
                         IMG_ERR_OUTFORMAT,
                         IMG_ERR_DISPLAYCODE,
                         IMG_ERR_CANCELLED,
                         IMG_ERR_NOTENCODING,
                         IMG_ERR_BUSY,
                         IMG_ERR_TABLEKIND,
                         IMG_ERR_NOBUFFER,
                         IMG_ERR_QVALUE,
                         IMG_ERR_COLORSPACE,
                         IMG_ERR_PIXELFORMAT,
                         IMG_ERR_PACKING,
                         IMG_ERR_SOURCEOPEN,
                         IMG_ERR_OUTPUTCREATE,
                         IMG_ERR_SIZE,
                         IMG_ERR_TILE,
                         IMG_ERR_BUDGET,
                         IMG_ERR_SEGMENT,
                         IMG_ERR_SAMPLING,
                         IMG_ERR_QTABLE,
                         IMG_ERR_DCTABLE,
                         IMG_ERR_ACTABLE,
                         IMG_ERR_MARKER,
                         IMG_ERR_CALLBACK,
                         IMG_ERR_DCTABLES,
                         IMG_ERR_ACTABLES,
                         IMG_ERR_WINDOW,
                         IMG_ERR_IDLE,
                         IMG_ERR_BANDWIDTH,
                         IMG_ERR_BUFMODE,
                         IMG_ERR_BANDROW,
                         IMG_ERR_TILEDATA,
                         IMG_ERR_UNKNOWNKIND};
    // Sets drop duplicates, so two names with one value, or two codes with one text, show up as a
    // smaller size.
    std::set<int> values;
    std::set<std::string> meanings;
    for (int code : codes) {
        values.insert(code);
        std::string m = ReturnCodeMeaning(code);
        // "Unknown error" is the fallback text, so getting it for a listed code means that the
        // code has no entry of its own.
        EXPECT_NE(m, "Unknown error") << code;
        meanings.insert(m);
    }
    // 51 distinct codes; two of them share the meaning "The output file cannot be created"
    // (a format writer's -14 and a compression driver's -43).
    EXPECT_EQ(values.size(), std::size(codes));
    EXPECT_EQ(values.size(), 51u);
    // One shared text makes 50 meanings for 51 values; a second accidental sharing would give 49
    // and fail.
    EXPECT_EQ(meanings.size(), values.size() - 1);
    // std::set keeps its values in ascending order, so the first one is the lowest code.
    EXPECT_EQ(*values.begin(), -100);
    // Numbers that no listed code uses must get the fallback text. A new code that takes one of
    // these values must also be removed from this list.
    for (int gap : {-17, -18, -19, -20, -22, -24, -25, -26, -28, -33, -35, -37, -39, -61, -63, 2})
        EXPECT_STREQ(ReturnCodeMeaning(gap), "Unknown error") << gap;
}

} // namespace

/*
 * Turns a numeric result from the image and codec routines into a fixed English sentence, through
 * one switch that keeps no state. The numbers come from the constants in the header, so a new code
 * needs a constant there and a case here, or it falls through to the default text.
 */
#include "image/return_codes.h"

namespace kivo {

// Every path returns a string literal, so the result is never null, stays valid for the whole run
// and must not be freed or changed by the caller.
const char *ReturnCodeMeaning(int code) {
    switch (code) {
    // Matches the value 1 only. Row calls return byte counts on success, so a caller has to test
    // for a negative result before asking for a text.
    case IMG_OK:
        return "Success.";
    // The codec core uses 0 for success, so a 0 from there should not be passed on for its text.
    case IMG_NONE:
        return "Nothing done";
    case IMG_ERR_MEMORY:
        return "Not enough memory";
    case IMG_ERR_NOSTORAGE:
        return "The image has no storage of a known kind";
    case IMG_ERR_NOCACHE:
        return "A swap-file image has no cache block";
    case IMG_ERR_SEEK:
        return "A file cannot be positioned where needed";
    // Reading a row can end in this code too: a cache miss in a swap-file image first writes the
    // dirty cache back, and that write may come up short.
    case IMG_ERR_WRITE:
        return "Fewer bytes were written than requested (disk full or write error)";
    case IMG_ERR_NOFILE:
        return "A swap-file image has no open file";
    // In cached row reads a short transfer is not this error: the rest of the row is zeroed and
    // the smaller count returned. Only a negative transfer result gives this code there.
    case IMG_ERR_READ:
        return "Fewer bytes were read than required: the file ends early or cannot be read";
    case IMG_ERR_NONAME:
        return "No file name was given";
    case IMG_ERR_FORMAT:
        return "The file is not of the expected format";
    case IMG_ERR_OPEN:
        return "The file cannot be opened for reading";
    // The row calls return this for negative indexes as well: with a height of 10, both -1 and 10
    // give it.
    case IMG_ERR_ROW:
        return "A row index at or beyond the image height";
    case IMG_ERR_TGATYPE:
        return "The TGA image type is not one of 1, 2, 3, 9, 10, 11";
    case IMG_ERR_TYPE:
        return "The file's pixel layout, the file type or the output bit depth is not supported";
    case IMG_ERR_CREATE:
        return "The output file cannot be created";
    case IMG_ERR_COMPRESSION:
        return "The TIFF compression scheme is not supported";
    case IMG_ERR_DIRECT:
        return "The image cannot be used this way (direct access or depth not allowed)";
    case IMG_ERR_QFACTOR:
        return "QFactor out of range, or a preset for a type other than KIVO";
    case IMG_ERR_OUTFORMAT:
        return "Output format code not supported";
    case IMG_ERR_DISPLAYCODE:
        return "Display code other than 1 and 3";
    case IMG_ERR_CANCELLED:
        return "Cancelled";
    case IMG_ERR_NOTENCODING:
        return "An encode call while no encoding job is under way";
    case IMG_ERR_BUSY:
        return "A codec job is already under way";
    case IMG_ERR_TABLEKIND:
        return "Bad table kind";
    case IMG_ERR_NOBUFFER:
        return "A buffer callback returned no buffer or an empty one";
    case IMG_ERR_QVALUE:
        return "Quantisation factor 0 or above 255";
    case IMG_ERR_COLORSPACE:
        return "Colour space not allowed, or component count not 1 or 3";
    case IMG_ERR_PIXELFORMAT:
        return "Pixel format not implemented";
    case IMG_ERR_PACKING:
        return "Pixel packing not supported, or zero bits per pixel";
    case IMG_ERR_SOURCEOPEN:
        return "The source or compressed file cannot be opened or is unusable";
    // Same wording as IMG_ERR_CREATE, so the text alone does not tell -43 from -14; keep the
    // number where that matters.
    case IMG_ERR_OUTPUTCREATE:
        return "The output file cannot be created";
    case IMG_ERR_SIZE:
        return "Width or height 0";
    case IMG_ERR_TILE:
        return "Tile size 0 or not a multiple of the coding unit";
    case IMG_ERR_BUDGET:
        return "The memory budget is too small for one band";
    case IMG_ERR_SEGMENT:
        return "A row would run past the end of its 64 KiB memory unit";
    case IMG_ERR_SAMPLING:
        return "Bad sampling factors or sampling layout";
    case IMG_ERR_QTABLE:
        return "Quantisation table with a zero entry, or missing";
    case IMG_ERR_DCTABLE:
        return "DC table of bad size, or missing";
    case IMG_ERR_ACTABLE:
        return "AC table of bad size, or missing";
    case IMG_ERR_MARKER:
        return "Marker segment shorter than its length field";
    case IMG_ERR_CALLBACK:
        return "A required callback is missing";
    case IMG_ERR_DCTABLES:
        return "More than two distinct DC tables";
    case IMG_ERR_ACTABLES:
        return "More than two distinct AC tables";
    case IMG_ERR_WINDOW:
        return "Decode window outside the image or not on a byte boundary";
    case IMG_ERR_IDLE:
        return "Abort requested while no codec job is under way";
    case IMG_ERR_BANDWIDTH:
        return "The layout gives no band width";
    case IMG_ERR_BUFMODE:
        return "Bad buffer-callback mode";
    case IMG_ERR_BANDROW:
        return "A band row was left without a buffer";
    case IMG_ERR_TILEDATA:
        return "A tile's coded data starts with fewer than 4 bytes left";
    case IMG_ERR_UNKNOWNKIND:
        return "The file cannot be opened or is of no known kind";
    // Takes the gaps in the numbering, such as -17 or -61, and also counts above 1: a row call
    // that delivered 512 bytes would read as an unknown error here.
    default:
        return "Unknown error";
    }
}

} // namespace kivo

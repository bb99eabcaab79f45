#pragma once
// The return codes shared by every image routine: 1 (or a count) for success, 0 where nothing
// was done, a fixed negative code for each failure. The codec core returns 0 for success.

namespace kivo {

inline constexpr int IMG_OK = 1;             // Success.
inline constexpr int IMG_NONE = 0;           // Nothing done
inline constexpr int IMG_ERR_MEMORY = -1;    // Not enough memory
inline constexpr int IMG_ERR_NOSTORAGE = -2; // The image has no storage of a known kind
inline constexpr int IMG_ERR_NOCACHE = -3;   // A swap-file image has no cache block
inline constexpr int IMG_ERR_SEEK = -4;      // A file cannot be positioned where needed
inline constexpr int IMG_ERR_WRITE =
    -5; // Fewer bytes were written than requested (disk full or write error)
inline constexpr int IMG_ERR_NOFILE = -6; // A swap-file image has no open file
inline constexpr int IMG_ERR_READ =
    -7; // Fewer bytes were read than required: the file ends early or cannot be read
inline constexpr int IMG_ERR_NONAME = -8;   // No file name was given
inline constexpr int IMG_ERR_FORMAT = -9;   // The file is not of the expected format
inline constexpr int IMG_ERR_OPEN = -10;    // The file cannot be opened for reading
inline constexpr int IMG_ERR_ROW = -11;     // A row index at or beyond the image height
inline constexpr int IMG_ERR_TGATYPE = -12; // The TGA image type is not supported
inline constexpr int IMG_ERR_TYPE = -13;   // The file type or the output bit depth is not supported
inline constexpr int IMG_ERR_CREATE = -14; // The output file cannot be created
inline constexpr int IMG_ERR_COMPRESSION = -15; // The TIFF compression scheme is not supported
inline constexpr int IMG_ERR_DIRECT =
    -16; // The image cannot be used this way (direct access or depth not allowed)
inline constexpr int IMG_ERR_QFACTOR =
    -21; // QFactor out of range, or a preset for a type other than KIVO
inline constexpr int IMG_ERR_OUTFORMAT = -23;   // Output format code not supported
inline constexpr int IMG_ERR_DISPLAYCODE = -27; // Display code other than 1 and 3
inline constexpr int IMG_ERR_CANCELLED = -29;   // Cancelled
inline constexpr int IMG_ERR_NOTENCODING = -30; // An encode call while no encoding job is under way
inline constexpr int IMG_ERR_BUSY = -31;        // A codec job is already under way
inline constexpr int IMG_ERR_TABLEKIND = -32;   // Bad table kind
inline constexpr int IMG_ERR_NOBUFFER = -34; // A buffer callback returned no buffer or an empty one
inline constexpr int IMG_ERR_QVALUE = -36;   // Quantisation factor 0 or above 255
inline constexpr int IMG_ERR_COLORSPACE =
    -38; // Colour space not allowed, or component count not 1 or 3
inline constexpr int IMG_ERR_PIXELFORMAT = -40; // Pixel format not implemented
inline constexpr int IMG_ERR_PACKING = -41; // Pixel packing not supported, or zero bits per pixel
inline constexpr int IMG_ERR_SOURCEOPEN =
    -42; // The source or compressed file cannot be opened or is unusable
inline constexpr int IMG_ERR_OUTPUTCREATE = -43; // The output file cannot be created
inline constexpr int IMG_ERR_SIZE = -44;         // Width or height 0
inline constexpr int IMG_ERR_TILE = -45;         // Tile size 0 or not a multiple of the coding unit
inline constexpr int IMG_ERR_BUDGET = -46;       // The memory budget is too small for one band
inline constexpr int IMG_ERR_SEGMENT =
    -47; // A row would run past the end of its 64 KiB memory unit
inline constexpr int IMG_ERR_SAMPLING = -48; // Bad sampling factors or sampling layout
inline constexpr int IMG_ERR_QTABLE = -49;   // Quantisation table with a zero entry, or missing
inline constexpr int IMG_ERR_DCTABLE = -50;  // DC table of bad size, or missing
inline constexpr int IMG_ERR_ACTABLE = -51;  // AC table of bad size, or missing
inline constexpr int IMG_ERR_MARKER = -52;   // Marker segment shorter than its length field
inline constexpr int IMG_ERR_CALLBACK = -53; // A required callback is missing
inline constexpr int IMG_ERR_DCTABLES = -54; // More than two distinct DC tables
inline constexpr int IMG_ERR_ACTABLES = -55; // More than two distinct AC tables
inline constexpr int IMG_ERR_WINDOW =
    -56; // Decode window outside the image or not on a byte boundary
inline constexpr int IMG_ERR_IDLE = -57;      // Abort requested while no codec job is under way
inline constexpr int IMG_ERR_BANDWIDTH = -58; // The layout gives no band width
inline constexpr int IMG_ERR_BUFMODE = -59;   // Bad buffer-callback mode
inline constexpr int IMG_ERR_BANDROW = -60;   // A band row was left without a buffer
inline constexpr int IMG_ERR_TILEDATA =
    -62; // A tile's coded data starts with fewer than 4 bytes left
inline constexpr int IMG_ERR_UNKNOWNKIND = -100; // The file cannot be opened or is of no known kind

// The meaning of a code in plain words ("Unknown error" for codes not in the table).
const char *ReturnCodeMeaning(int code);

} // namespace kivo

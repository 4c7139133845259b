// The converter's steps: read a picture through the load path's detection
// and readers, apply operations to it, and write it through the save path.
#pragma once
#include <vector>

#include "core/image.h"
#include "formats/formats.h"

enum OperationKind {
    OP_FLIP_VERTICAL, OP_FLIP_HORIZONTAL, OP_ROTATE_CW, OP_ROTATE_CCW, OP_GROW, OP_SHRINK,
    OP_RESIZE, OP_FIT, OP_CROP, OP_AUTOCROP, OP_BRIGHTEN, OP_DARKEN, OP_GREY, OP_INVERT,
    OP_REDUCE, OP_BW_DITHER, OP_FS_DITHER, OP_MAP_SYSTEM
};

struct Operation {
    OperationKind kind;
    int a, b, c, d;  // sizes, crop rectangle, strength or count
};

// A picture held by the converter: the same layout as the working image.
struct ConvertImage {
    uchar* pixels;  // bottom row first
    int width, height;
    Colormap map;
    int colorCount;
    ImageInfo info;  // the reader's description and note
};

bool ReadPicture(const char* posixPath, bool assumeTarga, const ReadOptions& options, ConvertImage* img);
bool ApplyOperations(const std::vector<Operation>& ops, ConvertImage* img);
// When the first operation dithers or maps to the system colours, a 24-bit
// picture goes onto them in one pass while it is read, rather than being
// reduced to 256 colours and then dithered again. Call Begin before
// ReadPicture, with the options ReadPicture is then given, and End after it;
// End turns that first operation into the plain mapping, which then only
// renumbers the exact colours.
void BeginDirectSystemColors(const std::vector<Operation>& ops, ReadOptions* options);
void EndDirectSystemColors(std::vector<Operation>* ops);
// Writes the picture in saveFormat with the given choices, using up its
// pixels (img->pixels is null afterwards): the writer works on them in place.
bool WritePicture(const char* posixPath, int saveFormat, const WriteOptions& options, ConvertImage* img);
// When the only operation puts the picture onto the system colours and the
// output is a BMP, a writer that takes the rows as the read makes them
// (its sink goes into ReadOptions::indexRows); null otherwise.
BmpRowWriter* BmpWhileReading(const std::vector<Operation>& ops, const char* posixPath, int saveFormat);
// WritePicture, unless *rows holds the whole picture already: then that
// file replaces the output. *rows is finished and null afterwards.
bool WritePictureOrRows(const char* posixPath, int saveFormat, const WriteOptions& options, BmpRowWriter** rows,
                        ConvertImage* img);
// Encapsulated PostScript, in the colour style colorMode (ColorModeId), at
// 144 pixels per inch (smaller when that does not fit the letter page), centred.
bool WriteEPS(const char* posixPath, ConvertImage* img, int colorMode, bool preview, bool rle);
void FreeConvertImage(ConvertImage* img);
void PrintStatus(const char* text);

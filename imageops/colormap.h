// Colour map operations: compaction and ordering, brighten, darken, grey
// scale, invert, and reduction to a chosen number of colours.
#pragma once
#include "picture/picture.h"

void OrderColormap(uchar* pixels, uchar* red, uchar* green, uchar* blue, int width, int height, int* colorCount);
void BrightenColors(uchar* red, uchar* green, uchar* blue, int colorCount);
void DarkenColors(uchar* red, uchar* green, uchar* blue, int colorCount);
void GreyColors(uchar* red, uchar* green, uchar* blue, int colorCount);
void InvertColors(uchar* red, uchar* green, uchar* blue, int colorCount);
void ReduceColors(uchar* pixels, uchar* red, uchar* green, uchar* blue, int width, int height, int* colorCount, int newCount);

#pragma once

#include <cstdint>

#include "imaging/bitmap.h"

namespace folv {

// True when the picture's transparency means something: it says it has alpha and not every
// pixel (or colour-table entry) is fully transparent, which is how many 32-bit BMP and TGA
// writers fill a byte they do not use.
bool ShowsTransparency(const PLBmp& bitmap);

// Fits the picture into width x height as a preview cell does (same size, same filter), except
// that a picture that shows transparency keeps it: the cell's filter paints on black and
// drops alpha, so such a picture is averaged in premultiplied colour instead.
void FitPicture(CWinBmpEx& bitmap, std::int32_t width, std::int32_t height);

// Turns and mirrors the picture from its stored rows to how it is shown, for an EXIF or TIFF
// orientation 1 to 8; orientations 5 to 8 swap width and height. The result is 32 bits.
void OrientPicture(CWinBmpEx& bitmap, int orientation);

}  // namespace folv

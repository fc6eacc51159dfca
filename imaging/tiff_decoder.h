#pragma once

#include <memory>

#include "imaging/pic_decoder.h"

// TIFF pictures (and the TIFF preview of EPS files) through libtiff, which fetches the bytes
// from the source as it needs them. One- and two-sample pictures of up to 8 bits in strips are
// read row by row into 1- or 8-bit bitmaps; all others go through the library's RGBA
// conversion into 32-bit bitmaps, a row, a strip or a tile at a time. With a fit box the
// picture is reduced while it is read, by the largest whole factor that still leaves it at
// least the fitted size (averages of blocks, 32 bits), so the whole picture is never held.
class PLTIFFDecoder : public PLPicDecoder {
  public:
    PLTIFFDecoder();
    ~PLTIFFDecoder() override;

    void Open(PLDataSource* source) override;
    void DecodePixels(PLBmp& bmp) override;
    void Close() override;

  private:
    struct Library;
    void DecodeLowColour(PLBmp& bmp);
    void DecodeFullColour(PLBmp& bmp);

    std::unique_ptr<Library> library;
};

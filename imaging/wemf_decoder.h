#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/metafile/player.h"
#include "imaging/pic_decoder.h"

// Windows metafiles (WMF) and enhanced metafiles (EMF), played by our own metafile player
// (imaging/metafile/) on white, as 32-bit bitmaps. The picture's size comes from the
// metafile's header at 96 pixels per inch; with a fit box the vector drawing is played
// straight at the size it will be fitted to.
class PLWEMFDecoder : public PLPicDecoder {
  public:
    PLWEMFDecoder();
    ~PLWEMFDecoder() override;

    void Open(PLDataSource* source) override;
    void DecodePixels(PLBmp& bmp) override;
    void Close() override;

    // Pictures larger than this on their longer side are drawn smaller, keeping their shape.
    static constexpr std::int32_t kMaxSide = 4096;
    static constexpr std::int32_t kPixelsPerInch = 96;

    bool IsEnhanced() const { return enhanced; }
    // The size the header gives (before any fitting), valid after Open.
    std::int32_t NaturalWidth() const { return naturalWidth; }
    std::int32_t NaturalHeight() const { return naturalHeight; }

  private:
    void OpenEnhanced();
    void OpenWindows();
    void SetSize(std::int64_t pictureWidth, std::int64_t pictureHeight);

    std::vector<std::uint8_t> bytes;  // the whole metafile
    bool enhanced = false;
    folv::metafile::WmfHeader wmfHeader;
    folv::metafile::EmfHeader emfHeader;
    QRectF extent;  // what a WMF without a box draws over, in its device units
    std::int32_t naturalWidth = 0;
    std::int32_t naturalHeight = 0;
};

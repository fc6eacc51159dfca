/*
 * Decodes PICT pictures into a PLBmp. Open checks the version, then walks the opcodes with
 * HandleOpcode until the first pixel operation: a bit map, a pixel map, direct pixels or an
 * embedded JPEG block. That operation sets the description and leaves the source at its pixel
 * data. FindBands then reads the whole file a second time from memory. If two or more pixel
 * operations are found and they fit, the description becomes a 32-bit canvas. DecodePixels either
 * decodes the single operation from where Open stopped, or lets DecodeBands reopen each band,
 * decode it and draw it scaled onto the canvas.
 */
#include "imaging/pict_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/packbits.h"

namespace {

// Row-bytes words carry two flag bits above the count.
constexpr std::uint16_t kRowBytesMask = 0x3FFF;
// When this bit is set in the row-bytes word, ReadBitmapOperation reads a pixel map instead of a
// plain bit map.
constexpr std::uint16_t kPixMapFlag = 0x8000;

}  // namespace

// `jpeg` may be null; SearchJpeg then fails on an embedded JPEG block with the "not compiled"
// error.
PLPictDecoder::PLPictDecoder(PLPicDecoder* jpegDecoder) : jpeg(jpegDecoder) {}
PLPictDecoder::~PLPictDecoder() = default;

// The JPEG decoder is closed only if this decoder opened it. Resetting imageKind makes a later
// DecodePixels without a new Open raise "No picture opened".
void PLPictDecoder::Close() {
    if (jpegOpen && jpeg)
        jpeg->Close();
    jpegOpen = false;
    imageKind = kNone;
    PLPicDecoder::Close();
}

// The source stays owned by the caller and is kept only as a raw pointer. Band and header state
// are reset so that a reused decoder carries nothing over from the previous picture.
void PLPictDecoder::Open(PLDataSource* dataSourceToRead) {
    source = dataSourceToRead;
    imageKind = kNone;
    jpegOpen = false;
    bands.clear();
    headerResolution = PLPoint{};
    headerSource = Rect{};
    // The address of byte 0 of the file, found by stepping back from the buffer pointer by the
    // bytes already read. FindBands and DecodeBands open memory sources on it, so they rely on the
    // whole file lying contiguously at that address.
    fileStart = source->GetBufferPtr() - source->GetBytesRead();
    fileSize = source->GetSize();
    source->Skip(512);  // preamble
    source->Skip(2);    // picture size
    frame = ReadRect();
    std::uint8_t b = 0;
    // Zero bytes before the version opcode are skipped. The bytes 00 11 02 FF give version 2, and
    // 11 01 gives version 1; any other sequence is rejected.
    do {
        b = source->ReadByte();
    } while (b == 0);
    if (b != 0x11)
        RaiseDecoderError(PL_ERRWRONG_SIGNATURE, "Error decoding pict: Version number missing.");
    b = source->ReadByte();
    if (b == 0x01) {
        version = 1;
    } else if (b == 0x02 && source->ReadByte() == 0xFF) {
        version = 2;
    } else {
        RaiseDecoderError(PL_ERRWRONG_SIGNATURE, "Illegal version number.");
    }
    // WalkOpcodes must run first, because FindBands re-enters the file at the operation that
    // WalkOpcodes stopped on.
    WalkOpcodes();
    FindBands();
}

// The loop ends only when HandleOpcode sets imageKind or throws. Version 2 opcodes are 16-bit
// words at even file offsets, so an odd position first skips a pad byte; version 1 opcodes are
// single bytes.
void PLPictDecoder::WalkOpcodes() {
    while (imageKind == kNone) {
        std::uint16_t opcode = 0;
        if (version == 2) {
            if (source->GetBytesRead() % 2 != 0)
                source->Skip(1);
            opcode = source->ReadBE16();
        } else {
            opcode = source->ReadByte();
        }
        // These two values let FindBands parse the same operation again at the same place on its
        // own memory source.
        lastOpcode = opcode;
        lastOpcodeData = source->GetBytesRead();
        HandleOpcode(opcode);
    }
}

// Some pictures store their pixels as several operations, each a band of rows. They are found
// by passing over the pixel data of one operation after the other on a second reading of the
// file, so that a picture of one operation is read as before.
void PLPictDecoder::FindBands() {
    // Holds everything that HandleOpcode overwrites while scanning, including the description that
    // DecodeRows takes its row count from. Restoring it afterwards leaves the first operation
    // exactly as WalkOpcodes described it.
    struct State {
        PLBmpInfo info;
        std::int32_t imageKind;
        std::uint16_t rowBytes;
        bool isRegion;
        bool unpackedRows;
        PixMap pixMap;
        Rect bitmapBounds;
    };
    const State saved{GetBmpInfo(), imageKind, rowBytes,    isRegion,
                      unpackedRows, pixMap,    bitmapBounds};
    PLDataSource* const original = source;
    // A memory source over the whole file, so the scan never moves the caller's source.
    PLMemSource probe;
    probe.Open(fileStart, fileSize);
    std::vector<Band> found;
    try {
        // Parsing the first operation's header again on the probe leaves the probe at that
        // operation's pixel data, ready for SkipPixelData.
        probe.Skip(lastOpcodeData);
        source = &probe;
        // While this is set, SearchJpeg checks and skips a JPEG block instead of opening the JPEG
        // decoder on it.
        scanning = true;
        std::uint16_t opcode = lastOpcode;
        std::size_t dataStart = lastOpcodeData;
        imageKind = kNone;
        HandleOpcode(opcode);
        bool afterQuickTime = false;
        for (;;) {
            // This uses the band's own description, just set by HandleOpcode, to know how many
            // rows to pass over.
            SkipPixelData();
            // QuickTime follows each compressed block with the same picture drawn for readers
            // without its codec: that is no band of its own.
            if (imageKind == kJpeg || !afterQuickTime) {
                // A band is added only after its pixels were passed over in full. Take the
                // sequence pixel map, JPEG, fallback pixel map, JPEG: it gives three bands,
                // because the fallback drawn after a JPEG block is left out.
                const Rect bounds = imageKind == kBitmap ? bitmapBounds : pixMap.bounds;
                found.push_back(Band{opcode, dataStart, bounds,
                                     imageKind == kJpeg ? Rect{} : sourceRect, destination});
            }
            afterQuickTime = afterQuickTime || imageKind == kJpeg;
            imageKind = kNone;
            // Reads opcodes on the probe until the next pixel operation. dataStart keeps the
            // offset that DecodeBands will reopen that operation at.
            while (imageKind == kNone) {
                if (version == 2) {
                    if (probe.GetBytesRead() % 2 != 0)
                        probe.Skip(1);
                    opcode = probe.ReadBE16();
                } else {
                    opcode = probe.ReadByte();
                }
                // This ends the scan; imageKind stays kNone, so the outer loop stops below.
                if (opcode == 0xFF || opcode == 0xFFFF)
                    break;
                dataStart = probe.GetBytesRead();
                HandleOpcode(opcode);
            }
            if (imageKind == kNone)
                break;
        }
    } catch (const PLTextException&) {
        // What follows the first pixels does not matter to a picture of one operation; a band
        // cut short is left out.
    }
    // The restore runs after both a normal end and a caught error, so the caller's source and the
    // first operation's state are always back in place.
    source = original;
    scanning = false;
    SetBmpInfo(saved.info);
    imageKind = saved.imageKind;
    rowBytes = saved.rowBytes;
    isRegion = saved.isRegion;
    unpackedRows = saved.unpackedRows;
    pixMap = saved.pixMap;
    bitmapBounds = saved.bitmapBounds;
    // With fewer than two bands, bands stays empty and DecodePixels decodes the single operation
    // directly.
    if (found.size() < 2)
        return;
    PlaceCanvas(found);
    // For example, a space 200 wide with scaleX 5 gives a canvas 1000 pixels wide.
    const std::int64_t canvasWidth = std::llround(space.Width() * scaleX);
    const std::int64_t canvasHeight = std::llround(space.Height() * scaleY);
    // If the canvas is out of range or too large to store, the first operation stands alone as the
    // picture.
    if (canvasWidth < 1 || canvasHeight < 1 || canvasWidth > 32767 || canvasHeight > 32767 ||
        !PLPixelStoreFits(static_cast<std::int32_t>(canvasWidth),
                          static_cast<std::int32_t>(canvasHeight), 32))
        return;
    // Bands are kept only once the canvas is known to fit.
    bands = std::move(found);
    // The resolution of the space the bands are placed in, times the canvas's scale.
    const bool inHeaderPixels = space.top == headerSource.top && space.left == headerSource.left &&
                                space.bottom == headerSource.bottom &&
                                space.right == headerSource.right && headerResolution.x > 0 &&
                                headerResolution.y > 0;
    // For example, an extended header of 300 dpi with scale 1 gives 300 dpi; a frame space at 72
    // dpi with scale 5 gives 360 dpi.
    const PLPoint spaceResolution = inHeaderPixels ? headerResolution : PLPoint{72, 72};
    const PLPoint canvasResolution{
        static_cast<std::int32_t>(std::lround(spaceResolution.x * scaleX)),
        static_cast<std::int32_t>(std::lround(spaceResolution.y * scaleY))};
    SetBmpInfo(static_cast<std::int32_t>(canvasWidth), static_cast<std::int32_t>(canvasHeight), 32,
               canvasResolution, false, false);
    // If the first band is a JPEG block, WalkOpcodes opened the JPEG decoder on the caller's
    // source. DecodeBands reopens every band on its own source, so that decoder is closed here.
    if (jpegOpen && jpeg)
        jpeg->Close();
    jpegOpen = false;
}

// The bands' destinations refer to the header's source rectangle, in pixels at the picture's
// resolution, or else to the frame, at 72 dpi. A band whose pixels are finer than its place
// there (a 360 dpi scan drawn into a 72 dpi frame) sets the canvas's scale, so that the
// picture is read whole at its own resolution.
void PLPictDecoder::PlaceCanvas(const std::vector<Band>& found) {
    // The scale is the largest ratio, over all bands, of source pixels to destination units, and
    // it never drops below 1. For example, a band 1800 pixels wide drawn into a destination 360
    // wide gives scaleX 5. Bands drawn larger than their pixels never shrink the canvas.
    space = headerSource.Width() > 0 && headerSource.Height() > 0 ? headerSource : frame;
    scaleX = 1;
    scaleY = 1;
    if (space.Width() < 1 || space.Height() < 1)
        return;
    for (const Band& band : found) {
        const Rect& from = band.source.Width() > 0 ? band.source : band.bounds;
        const std::int32_t toWidth = band.destination.Width();
        const std::int32_t toHeight = band.destination.Height();
        if (from.Width() > 0 && toWidth > 0)
            scaleX = std::max(scaleX, static_cast<double>(from.Width()) / toWidth);
        if (from.Height() > 0 && toHeight > 0)
            scaleY = std::max(scaleY, static_cast<double>(from.Height()) / toHeight);
    }
    // A scale the decoder's size cap would refuse anyway is not worth keeping.
    if (space.Width() * scaleX > 32767 || space.Height() * scaleY > 32767) {
        scaleX = 1;
        scaleY = 1;
    }
}

// Passes over the data of the pixel operation just read (scanning), noting its destination.
void PLPictDecoder::SkipPixelData() {
    switch (imageKind) {
        case kDirect:
            DecodeRows(nullptr, rowBytes & kRowBytesMask, pixMap.pixelSize);
            return;
        case kJpeg:
            return;  // passed over whole by SearchJpeg
        case kPixMap: {
            Palette unused;
            ReadColourTable(unused);
            sourceRect = ReadRect();
            destination = ReadRect();
            source->Skip(2);
            if (isRegion)
                SkipSizeWord();
            DecodeRows(nullptr, rowBytes & kRowBytesMask, pixMap.pixelSize);
            return;
        }
        case kBitmap:
            source->Skip(2);
            if (isRegion)
                SkipSizeWord();
            DecodeRows(nullptr, rowBytes & kRowBytesMask, 1);
            return;
        default:
            return;
    }
}

// A 16-bit length that does not count itself.
void PLPictDecoder::SkipLengthWord() {
    source->Skip(source->ReadBE16());
}

// The size counts its own two bytes: a size of 10 skips 8 more bytes, and sizes 0 to 2 skip
// nothing.
void PLPictDecoder::SkipSizeWord() {
    const std::uint16_t size = source->ReadBE16();
    if (size > 2)
        source->Skip(size - 2u);
}

// A 32-bit length that does not count itself.
void PLPictDecoder::SkipLongLength() {
    source->Skip(source->ReadBE32());
}

// Skips `before` fixed bytes, then a text with a one-byte count. SkipText(4) with a count of 5
// consumes 4 + 1 + 5 = 10 bytes.
void PLPictDecoder::SkipText(std::size_t before) {
    source->Skip(before);
    source->Skip(source->ReadByte());
}

// Each opcode must be passed over by exactly its data size, or every later opcode is misread.
// Pixel operations set imageKind and the description, and leave the source at their remaining
// data. The opcodes 0xFF and 0xFFFF, met before any pixels, raise an error.
void PLPictDecoder::HandleOpcode(std::uint16_t op) {
    if (op <= 0xFF) {
        switch (op) {
            case 0x00:
            case 0x17:
            case 0x18:
            case 0x19:
            case 0x1C:
            case 0x1E:
                return;
            case 0x01:
                SkipSizeWord();
                return;
            case 0x02:
            case 0x09:
            case 0x0A:
            case 0x10:
            case 0x20:
                source->Skip(8);
                return;
            case 0x03:
            case 0x05:
            case 0x08:
            case 0x0D:
            case 0x15:
            case 0x16:
            case 0x23:
            case 0xA0:
                source->Skip(2);
                return;
            case 0x04:
            case 0x11:
                source->Skip(1);
                return;
            case 0x06:
            case 0x07:
            case 0x0B:
            case 0x0C:
            case 0x0E:
            case 0x0F:
            case 0x21:
                source->Skip(4);
                return;
            case 0x12:
            case 0x13:
            case 0x14:
                SkipPixPat();
                return;
            case 0x1A:
            case 0x1B:
            case 0x1D:
            case 0x1F:
            case 0x22:
                source->Skip(6);
                return;
            // Text operations: their text follows, so that the walk keeps its place.
            case 0x28:
                SkipText(4);
                return;
            case 0x29:
            case 0x2A:
                SkipText(1);
                return;
            case 0x2B:
                SkipText(2);
                return;
            case 0x90:
            case 0x91:
            case 0x98:
            case 0x99:
                ReadBitmapOperation(op);
                return;
            case 0x9A:
            case 0x9B:  // the same clipped by a region
                ReadDirectOperation(op == 0x9B);
                return;
            case 0xA1:
                source->Skip(2);
                SkipLengthWord();
                return;
            case 0xFF:
                RaiseDecoderError(PL_ERRFORMAT_NOT_SUPPORTED, "PICT contained only vector data!\n");
            default:
                break;
        }
        // These ranges carry a 16-bit length word after the opcode.
        if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) ||
            (op >= 0x92 && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF)) {
            SkipLengthWord();
        } else if ((op >= 0x30 && op <= 0x37) || (op >= 0x40 && op <= 0x47) ||
                   (op >= 0x50 && op <= 0x57)) {
            source->Skip(8);
        } else if (op >= 0x60 && op <= 0x67) {
            source->Skip(12);
        } else if (op >= 0x68 && op <= 0x6F) {
            source->Skip(4);
        } else if ((op >= 0x70 && op <= 0x77) || (op >= 0x80 && op <= 0x87)) {
            // Polygons and regions: a size word that counts itself.
            SkipSizeWord();
        } else if (op >= 0xD0) {
            // From 0xD0 up, a 32-bit length follows.
            SkipLongLength();
        }
        // Everything else (shapes on the last shape, 0xB0 to 0xCF) carries no data.
        return;
    }
    // Two-byte opcodes are handled only in version 2 walks, where opcodes are read as words.
    if (op == 0xFFFF)
        RaiseDecoderError(PL_ERRFORMAT_NOT_SUPPORTED, "PICT contained only vector data!\n");
    if (op == 0x0C00) {
        ReadHeader();
    } else if (op <= 0x7FFF) {
        // The data size is taken from the opcode's high byte: 0x0100 skips 2 bytes, and 0x7F00
        // skips 254.
        source->Skip((op >> 7) & 0xFF);
    } else if (op <= 0x80FF) {
        // Opcodes from 0x8000 to 0x80FF carry no data.
        return;
    } else if (op == 0x8200) {
        SearchJpeg();
    } else {
        SkipLongLength();
    }
}

// The version 2 header. Only the extended form (version -2) says anything the decoder uses.
void PLPictDecoder::ReadHeader() {
    // All 24 bytes are always read, so the walk stays in place even when the header is not the
    // extended form.
    const PLBytes h = source->ReadChecked(24);
    if (h.BE16(0) != 0xFFFE)
        return;
    headerResolution =
        PLPoint{static_cast<std::int32_t>(h.BE16(4)), static_cast<std::int32_t>(h.BE16(8))};
    // Casting each word to a signed 16-bit value keeps negative coordinates negative.
    headerSource =
        Rect{static_cast<std::int16_t>(h.BE16(12)), static_cast<std::int16_t>(h.BE16(14)),
             static_cast<std::int16_t>(h.BE16(16)), static_cast<std::int16_t>(h.BE16(18))};
}

PLPictDecoder::Rect PLPictDecoder::ReadRect() {
    // Four signed 16-bit words, taken in the order of Rect's fields.
    const PLBytes r = source->ReadChecked(8);
    return Rect{static_cast<std::int16_t>(r.BE16(0)), static_cast<std::int16_t>(r.BE16(2)),
                static_cast<std::int16_t>(r.BE16(4)), static_cast<std::int16_t>(r.BE16(6))};
}

// Reads 8 bytes of bounds and 36 bytes of fields, 44 bytes in all. SetPixMapDescription uses the
// high 16 bits of hRes and vRes, so 0x00480000 gives 72.
PLPictDecoder::PixMap PLPictDecoder::ReadPixMap() {
    PixMap pm;
    pm.bounds = ReadRect();
    const PLBytes r = source->ReadChecked(36);
    pm.version = r.BE16(0);
    pm.packType = r.BE16(2);
    pm.packSize = r.BE32(4);
    pm.hRes = r.BE32(8);
    pm.vRes = r.BE32(12);
    pm.pixelType = r.BE16(16);
    pm.pixelSize = r.BE16(18);
    pm.cmpCount = r.BE16(20);
    pm.cmpSize = r.BE16(22);
    pm.planeBytes = r.BE32(24);
    pm.pmTable = r.BE32(28);
    pm.pmReserved = r.BE32(32);
    return pm;
}

void PLPictDecoder::ReadColourTable(Palette& table) {
    // Entries that the table never sets stay opaque black.
    table.fill(RGBQuad{0, 0, 0, 255});
    source->Skip(4);  // seed
    const std::uint16_t flags = source->ReadBE16();
    // The stored count is one less than the number of entries, so 255 means 256. A count larger
    // than the palette is rejected before any entry is read.
    const std::size_t count = std::size_t{source->ReadBE16()} + 1;
    if (count > table.size())
        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "pixel value greater than colour table size.");
    const PLBytes entries = source->ReadChecked(count * 8);
    for (std::size_t i = 0; i < count; ++i) {
        // With flag 0x8000 set, entries go in file order and the stored index words are ignored.
        // Otherwise each stored index must be below the count.
        const std::size_t index = (flags & 0x8000) ? i : entries.BE16(i * 8);
        if (index >= count)
            RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "pixel value greater than colour table size.");
        // Each entry is 8 bytes. The bytes at offsets 6, 4 and 2, the high bytes of its last three
        // words, fill the RGBQuad in that order.
        table[index] = RGBQuad{entries[i * 8 + 6], entries[i * 8 + 4], entries[i * 8 + 2], 255};
    }
}

void PLPictDecoder::SkipPixPat() {
    const std::uint16_t type = source->ReadBE16();
    // Type 2 has a fixed 14 bytes after the type word; type 1 carries a whole pixel map.
    if (type == 2) {
        source->Skip(14);  // pattern and colour of a dither pattern
        return;
    }
    if (type != 1)
        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "Unknown pattern type in pixPat.");
    source->Skip(8);
    std::size_t r = source->ReadBE16() & kRowBytesMask;
    const PixMap pm = ReadPixMap();
    Palette unused;
    ReadColourTable(unused);
    const std::int32_t w = std::max(pm.bounds.Width(), 0);
    const std::int32_t h = std::max(pm.bounds.Height(), 0);
    // A row-bytes value of 0 is taken from the width: twice the width for 16-bit pixels, the width
    // itself otherwise.
    if (r == 0)
        r = static_cast<std::size_t>(pm.pixelSize == 16 ? 2 * w : w);
    // Rows under 8 bytes are stored unpacked, so all h rows are skipped at once.
    if (r < 8) {
        source->Skip(r * static_cast<std::size_t>(h));
        return;
    }
    // Each packed row starts with its length: a byte when rows are at most 250 bytes, a word above
    // that. Rows of 300 bytes and 10 rows read ten 16-bit lengths.
    for (std::int32_t y = 0; y < h; ++y)
        source->Skip(r > 250 ? source->ReadBE16() : source->ReadByte());
}

void PLPictDecoder::RequireRows(std::int32_t rows) const {
    // Every row takes at least one byte: a file too short for that fails before a bitmap is
    // made for it.
    if (source->GetRemaining() < static_cast<std::size_t>(rows))
        throw PLTextException(PL_ERREND_OF_FILE, "End of file reached while decoding.\n");
}

void PLPictDecoder::SetPixMapDescription() {
    // Depths of 8 and below become 8-bit pictures with one index per byte; 16 and 32 become
    // 32-bit. A 4-bit pixel map 100 by 50 is described as 8-bit 100 by 50.
    const int size = pixMap.pixelSize;
    if (size != 1 && size != 2 && size != 4 && size != 8 && size != 16 && size != 32)
        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "Illegal bpp value in unpackbits: %d\n", size);
    // Direct 32-bit rows are component planes: red, green, blue and perhaps alpha in front.
    if (size == 32 && pixMap.cmpCount != 3 && pixMap.cmpCount != 4)
        RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "Unsupported component count in PICT.");
    const std::int32_t depth = size <= 8 ? 8 : 32;
    // The size check and the row check both come before SetBmpInfo, so a rejected operation never
    // replaces the description.
    CheckPictureSize(pixMap.bounds.Width(), pixMap.bounds.Height(), depth);
    RequireRows(pixMap.bounds.Height());
    SetBmpInfo(pixMap.bounds.Width(), pixMap.bounds.Height(), depth,
               PLPoint{static_cast<std::int32_t>(pixMap.hRes >> 16),
                       static_cast<std::int32_t>(pixMap.vRes >> 16)},
               size > 8 && pixMap.cmpCount == 4, false);
}

void PLPictDecoder::ReadBitmapOperation(std::uint16_t op) {
    // Only 0x90 and 0x91 store their rows unpacked; only 0x91 and 0x99 carry a region to skip.
    isRegion = op == 0x91 || op == 0x99;
    unpackedRows = op == 0x90 || op == 0x91;
    rowBytes = source->ReadBE16();
    if (rowBytes & kPixMapFlag) {
        // For a pixel map, the colour table comes next in the file, so the rectangles that follow
        // it are read later by SkipPixelData or DecodePixels.
        pixMap = ReadPixMap();
        SetPixMapDescription();
        imageKind = kPixMap;
        return;
    }
    bitmapBounds = ReadRect();
    sourceRect = ReadRect();
    destination = ReadRect();
    // A plain bit map is described as 8-bit with no resolution; DecodePixels gives it a two-entry
    // palette.
    CheckPictureSize(bitmapBounds.Width(), bitmapBounds.Height(), 8);
    RequireRows(bitmapBounds.Height());
    SetBmpInfo(bitmapBounds.Width(), bitmapBounds.Height(), 8, PLPoint{}, false, false);
    imageKind = kBitmap;
}

// Everything before the pixel rows is read here, so DecodePixels and SkipPixelData go straight to
// DecodeRows.
void PLPictDecoder::ReadDirectOperation(bool region) {
    isRegion = region;
    unpackedRows = false;
    source->Skip(4);  // base address
    rowBytes = source->ReadBE16();
    pixMap = ReadPixMap();
    sourceRect = ReadRect();
    destination = ReadRect();
    source->Skip(2);  // transfer mode
    if (region)
        SkipSizeWord();
    SetPixMapDescription();
    imageKind = kDirect;
}

void PLPictDecoder::SearchJpeg() {
    // Two modes. While scanning, the block must be whole and hold the start bytes, and it is
    // skipped in full. Otherwise the source is stepped on byte by byte to the start bytes, and the
    // JPEG decoder is opened on this source there.
    const std::uint32_t length = source->ReadBE32();
    if (scanning) {
        // The block's matrix moves its source rectangle to where it is drawn.
        const std::span<const std::uint8_t> block =
            source->PeekBytes(std::min<std::size_t>(length, 60));
        destination = Rect{};
        if (block.size() >= 60) {
            auto be32 = [&block](std::size_t at) {
                return static_cast<std::int32_t>(std::uint32_t{block[at]} << 24 |
                                                 std::uint32_t{block[at + 1]} << 16 |
                                                 std::uint32_t{block[at + 2]} << 8 | block[at + 3]);
            };
            auto be16 = [&block](std::size_t at) {
                return static_cast<std::int32_t>(
                    static_cast<std::int16_t>(block[at] << 8 | block[at + 1]));
            };
            // Only the high 16 bits of the 32-bit values at offsets 26 and 30 are used. A value of
            // 0x00140000 moves the rectangle by 20.
            const std::int32_t dx = be32(2 + 24) >> 16;
            const std::int32_t dy = be32(2 + 28) >> 16;
            auto clamp = [](std::int32_t v) {
                return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
            };
            // The rectangle at offsets 52 to 58 is moved by dx and dy, then clamped to 16 bits: a
            // top of 0 with dy 20 becomes 20. Blocks shorter than 60 bytes leave an empty
            // destination.
            destination = Rect{clamp(be16(52) + dy), clamp(be16(54) + dx), clamp(be16(56) + dy),
                               clamp(be16(58) + dx)};
        }
        const std::span<const std::uint8_t> all = source->PeekBytes(length);
        const std::uint8_t start[3] = {0xFF, 0xD8, 0xFF};
        // A peek shorter than the length means the block runs past the end of the file.
        if (all.size() < length ||
            std::search(all.begin(), all.end(), start, start + 3) == all.end())
            RaiseDecoderError(PL_ERRFORMAT_NOT_SUPPORTED,
                              "PICT file contains unrecognized quicktime data.\n");
        source->Skip(length);
        imageKind = kJpeg;
        return;
    }
    // The loop counts the bytes stepped over, so start bytes lying beyond the block's length are
    // not found, and the error below follows.
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::span<const std::uint8_t> next = source->PeekBytes(3);
        if (next.size() == 3 && next[0] == 0xFF && next[1] == 0xD8 && next[2] == 0xFF) {
            if (!jpeg) {
                RaiseDecoderError(PL_ERRFORMAT_NOT_COMPILED,
                                  "Library not compiled for this file type.");
            }
            jpegOpen = true;
            jpeg->Open(source);
            // The description becomes the JPEG decoder's own; the rest of the block is left for
            // that decoder to read.
            SetBmpInfo(*jpeg);
            imageKind = kJpeg;
            return;
        }
        source->Skip(1);
    }
    RaiseDecoderError(PL_ERRFORMAT_NOT_SUPPORTED,
                      "PICT file contains unrecognized quicktime data.\n");
}

void PLPictDecoder::DecodePixels(PLBmp& bmp) {
    // decodingBand stops recursion: DecodeBands calls DecodeInto for each band, and DecodeInto
    // comes back here.
    if (bands.size() > 1 && !decodingBand) {
        imageKind = kNone;
        DecodeBands(bmp);
        return;
    }
    const std::int32_t kind = imageKind;
    // imageKind is cleared before decoding, so a second call without a new Open raises "No picture
    // opened".
    imageKind = kNone;
    switch (kind) {
        case kDirect: {
            PLBmpLock lock(bmp, false, true);
            DecodeRows(&bmp, rowBytes & kRowBytesMask, pixMap.pixelSize);
            return;
        }
        case kJpeg:
            jpeg->DecodePixels(bmp);
            return;
        case kPixMap: {
            Palette table;
            ReadColourTable(table);
            // The palette is set only when the target bitmap is 8-bit.
            if (bmp.GetBitsPerPixel() == 8)
                bmp.SetPaletteEntries(table.data());
            source->Skip(16 + 2);  // source and destination rectangles, transfer mode
            if (isRegion)
                SkipSizeWord();
            PLBmpLock lock(bmp, false, true);
            DecodeRows(&bmp, rowBytes & kRowBytesMask, pixMap.pixelSize);
            return;
        }
        case kBitmap: {
            source->Skip(2);  // transfer mode
            if (isRegion)
                SkipSizeWord();
            PLBmpLock lock(bmp, false, true);
            // QuickDraw paints set bits black.
            const RGBQuad bw[2] = {RGBQuad{255, 255, 255, 255}, RGBQuad{0, 0, 0, 255}};
            bmp.SetPaletteEntries(std::span<const RGBQuad>(bw, 2));
            DecodeRows(&bmp, rowBytes & kRowBytesMask, 1);
            return;
        }
        default:
            RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "PICT decoder: No picture opened.");
    }
}

// Each band is read afresh from its operation, decoded as a picture of its own and drawn on
// the canvas at its destination.
void PLPictDecoder::DecodeBands(PLBmp& bmp) {
    // The canvas description is saved because each band's HandleOpcode and DecodeInto overwrite
    // it.
    const PLBmpInfo canvas = GetBmpInfo();
    {
        PLBmpLock lock(bmp, false, true);
        // Every byte is set to 0xFF, so areas that no band covers stay white and opaque.
        for (std::int32_t y = 0; y < bmp.GetHeight(); ++y)
            std::memset(bmp.GetLineArray()[y], 0xFF, 4 * static_cast<std::size_t>(bmp.GetWidth()));
    }
    PLDataSource* const original = source;
    // Its destructor runs even when a band throws. It puts back the source, decodingBand, the JPEG
    // decoder and the canvas description, so the decoder is left consistent either way.
    struct Restore {
        PLPictDecoder& self;
        PLDataSource* original;
        const PLBmpInfo& canvas;
        ~Restore() {
            self.source = original;
            self.decodingBand = false;
            if (self.jpegOpen && self.jpeg)
                self.jpeg->Close();
            self.jpegOpen = false;
            self.SetBmpInfo(canvas);
        }
    } restore{*this, original, canvas};
    // Real pictures cover their canvas about once; tiny bands stretched over all of it again
    // and again would only cost time.
    std::int64_t budget = 8 * std::int64_t{bmp.GetWidth()} * bmp.GetHeight();
    for (const Band& band : bands) {
        PLMemSource bandSource;
        bandSource.Open(fileStart, fileSize);
        bandSource.Skip(band.dataStart);
        source = &bandSource;
        imageKind = kNone;
        // Parsing the band's header again sets its own description, which DecodeInto checks for
        // size and uses to create the piece.
        HandleOpcode(band.opcode);
        PLAnyBmp piece;
        decodingBand = true;
        DecodeInto(piece, 0);
        decodingBand = false;
        if (jpegOpen && jpeg)
            jpeg->Close();
        jpegOpen = false;
        // The caller's source is put back before drawing, since DrawBand reads no more of the
        // file.
        source = original;
        DrawBand(piece, band, bmp, budget);
    }
}

// Draws the band's source part, scaled to its destination as QuickDraw copies it, nearest
// pixel first.
void PLPictDecoder::DrawBand(const PLBmp& band, const Band& where, PLBmp& canvas,
                             std::int64_t& budget) const {
    PLAnyBmp colours;
    // The band is drawn from a 32-bit copy, so indexed and 1-bit pieces are drawn in their palette
    // colours.
    colours.CreateCopy(band, 32);
    const std::int64_t pieceWidth = colours.GetWidth();
    const std::int64_t pieceHeight = colours.GetHeight();
    // The part of the piece to draw, in its own pixels.
    std::int64_t fromLeft = 0;
    std::int64_t fromTop = 0;
    std::int64_t fromWidth = pieceWidth;
    std::int64_t fromHeight = pieceHeight;
    if (where.source.Width() > 0 && where.source.Height() > 0) {
        // The source part is measured from the band's bounds: bounds left 100 and source left 150
        // give fromLeft 50.
        fromLeft = std::int64_t{where.source.left} - where.bounds.left;
        fromTop = std::int64_t{where.source.top} - where.bounds.top;
        fromWidth = where.source.Width();
        fromHeight = where.source.Height();
    }
    // Where it goes on the canvas; a destination of no size takes the piece's own.
    const std::int32_t toWidth = where.destination.Width() > 0
                                     ? where.destination.Width()
                                     : static_cast<std::int32_t>(fromWidth / scaleX);
    const std::int32_t toHeight = where.destination.Height() > 0
                                      ? where.destination.Height()
                                      : static_cast<std::int32_t>(fromHeight / scaleY);
    // Destinations are in space units and are scaled into canvas pixels. A destination from 10 to
    // 30 in a space starting at 0, with scale 5, gives x0 50 and x1 150.
    const double left = (std::int32_t{where.destination.left} - space.left) * scaleX;
    const double top = (std::int32_t{where.destination.top} - space.top) * scaleY;
    const std::int64_t x0 = std::llround(left);
    const std::int64_t y0 = std::llround(top);
    const std::int64_t x1 = std::llround(left + toWidth * scaleX);
    const std::int64_t y1 = std::llround(top + toHeight * scaleY);
    if (x1 <= x0 || y1 <= y0 || fromWidth < 1 || fromHeight < 1)
        return;
    const std::int64_t firstY = std::max<std::int64_t>(y0, 0);
    const std::int64_t endY = std::min<std::int64_t>(y1, canvas.GetHeight());
    const std::int64_t firstX = std::max<std::int64_t>(x0, 0);
    const std::int64_t endX = std::min<std::int64_t>(x1, canvas.GetWidth());
    if (endY <= firstY || endX <= firstX)
        return;
    // Only the part clipped to the canvas is charged to the budget.
    const std::int64_t area = (endY - firstY) * (endX - firstX);
    if (area > budget)
        return;
    budget -= area;
    PLBmpLock lock(canvas, false, true);
    for (std::int64_t cy = firstY; cy < endY; ++cy) {
        // Nearest pixel: each canvas row maps back into the piece in proportion. With fromHeight
        // 100 and 200 canvas rows, each piece row is drawn twice.
        const std::int64_t py = fromTop + (cy - y0) * fromHeight / (y1 - y0);
        if (py < 0 || py >= pieceHeight)
            continue;
        const std::uint8_t* in = colours.GetLineArray()[py];
        std::uint8_t* out = canvas.GetLineArray()[cy];
        for (std::int64_t cx = firstX; cx < endX; ++cx) {
            const std::int64_t px = fromLeft + (cx - x0) * fromWidth / (x1 - x0);
            // Piece pixels outside the piece, from a source part larger than the bounds, leave the
            // canvas white.
            if (px < 0 || px >= pieceWidth)
                continue;
            // Only the three colour bytes are copied; alpha is always set to 255.
            std::memcpy(out + 4 * cx, in + 4 * px, 3);
            out[4 * cx + 3] = 255;
        }
    }
}

void PLPictDecoder::DecodeRows(PLBmp* bmp, std::size_t r, int pixelSize) {
    // The row count and width come from the current description, so HandleOpcode must have
    // described this operation first.
    const std::int32_t w = GetWidth();
    const std::int32_t h = GetHeight();
    const auto uw = static_cast<std::size_t>(w);
    // A row-bytes value of 0 is taken from the width: at 8 bits, a width of 100 gives 100; at 16
    // bits, 200; at 32 bits, 400.
    if (r == 0)
        r = pixelSize <= 8 ? uw : (pixelSize == 16 ? 2 * uw : 4 * uw);

    // The unpacked row as the pixels need it; PackBits runs that would go past it are dropped.
    std::size_t needed = 0;
    // For example, 4-bit pixels with a width of 5 need (20 + 7) / 8 = 3 bytes.
    if (pixelSize <= 8)
        needed = pixelSize == 8 ? uw : (uw * static_cast<std::size_t>(pixelSize) + 7) / 8;
    else if (pixelSize == 16)
        needed = 2 * uw;
    else
        needed = std::size_t{pixMap.cmpCount} * uw;
    // 32-bit rows are packed component planes, unless the pixel map says they are stored
    // unpacked (pack type 1, and rows under 8 bytes: four bytes a pixel) or with the pad
    // byte removed (pack type 2: red, green, blue).
    const bool raw = unpackedRows || r < 8 || (pixelSize == 32 && pixMap.packType == 1);
    // Pack type 2 rows are read as exactly 3 bytes a pixel, with no length prefix.
    const bool chunky3 = pixelSize == 32 && pixMap.packType == 2 && !raw;
    // Raw 32-bit rows hold four bytes a pixel; the first is alpha when cmpCount is 4 and ignored
    // otherwise.
    const bool chunky4 = pixelSize == 32 && raw;
    if (chunky3)
        needed = 3 * uw;
    if (chunky4)
        needed = 4 * uw;
    std::vector<std::uint8_t> row(needed);

    std::uint8_t* const* lines = bmp ? bmp->GetLineArray() : nullptr;
    for (std::int32_t y = 0; y < h; ++y) {
        if (!lines) {  // passing over
            if (chunky3)
                source->Skip(needed);
            else if (raw)
                source->Skip(r);
            else
                source->Skip(r > 250 ? source->ReadBE16() : source->ReadByte());
            continue;
        }
        // The row is cleared first, so a short packed row leaves its tail as index 0 or black.
        std::fill(row.begin(), row.end(), 0);
        if (chunky3) {
            std::memcpy(row.data(), source->ReadBytes(needed), needed);
        } else if (raw) {
            const std::uint8_t* data = source->ReadBytes(r);
            std::memcpy(row.data(), data, std::min(r, needed));
        } else {
            const std::size_t length = r > 250 ? source->ReadBE16() : source->ReadByte();
            const std::uint8_t* data = source->ReadBytes(length);
            // Runs repeat 2-byte units for 16-bit rows and single bytes otherwise.
            PLExpandPackBits({data, length}, row, pixelSize == 16 ? 2 : 1);
        }

        std::uint8_t* out = lines[y];
        switch (pixelSize) {
            case 8:
                std::memcpy(out, row.data(), uw);
                break;
            case 1:
            case 2:
            case 4: {
                const int perByte = 8 / pixelSize;
                const int mask = (1 << pixelSize) - 1;
                for (std::size_t x = 0; x < uw; ++x) {
                    // Pixels are taken from the most significant bits down. At 2 bits, pixel 5 has
                    // perByte 4 and shift 4, and is read from row[1].
                    const int shift = 8 - pixelSize * (static_cast<int>(x % perByte) + 1);
                    out[x] = static_cast<std::uint8_t>((row[x / perByte] >> shift) & mask);
                }
                break;
            }
            case 16:
                for (std::size_t x = 0; x < uw; ++x) {
                    // Each 5-bit field is shifted left 3, so 0x7FFF gives 248 for each colour.
                    const unsigned v = unsigned{row[2 * x]} << 8 | row[2 * x + 1];
                    const Pixel32 p =
                        Pixel32::FromRGBA(static_cast<std::uint8_t>(((v >> 10) & 0x1F) << 3),
                                          static_cast<std::uint8_t>(((v >> 5) & 0x1F) << 3),
                                          static_cast<std::uint8_t>((v & 0x1F) << 3));
                    std::memcpy(out + 4 * x, &p, 4);
                }
                break;
            case 32: {
                const bool alpha = pixMap.cmpCount == 4;
                if (chunky3 || chunky4) {
                    const std::size_t step = chunky3 ? 3 : 4;
                    const std::size_t colour = chunky3 ? 0 : 1;
                    for (std::size_t x = 0; x < uw; ++x) {
                        const std::uint8_t* px = row.data() + step * x;
                        const Pixel32 p{px[colour + 2], px[colour + 1], px[colour],
                                        chunky4 && alpha ? px[0] : static_cast<std::uint8_t>(255)};
                        std::memcpy(out + 4 * x, &p, 4);
                    }
                    break;
                }
                const std::uint8_t* planes = row.data();
                const std::size_t first = alpha ? uw : 0;
                for (std::size_t x = 0; x < uw; ++x) {
                    // The planes are alpha (when present), then red, green and blue, each uw
                    // bytes; the red plane is passed to Pixel32 last.
                    const Pixel32 p{planes[first + 2 * uw + x], planes[first + uw + x],
                                    planes[first + x],
                                    alpha ? planes[x] : static_cast<std::uint8_t>(255)};
                    std::memcpy(out + 4 * x, &p, 4);
                }
                break;
            }
            default:
                RaiseDecoderError(PL_ERRFORMAT_UNKNOWN, "Illegal bpp value in unpackbits: %d\n",
                                  pixelSize);
        }
    }
}

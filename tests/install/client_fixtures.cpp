// The files the desktops' thumbnail clients are tried on, beside the sample folder's drawings:
// an enhanced and a Windows metafile, a phone photo stored sideways with its orientation tag,
// a PNG with see-through corners, and DXF files with previews, text and binary (the binary one
// without its extension). Usage: client_fixtures FOLDER
#include <cstdio>
#include <filesystem>

#include "tools/fixtures/dwg.h"
#include "tools/fixtures/dxf.h"
#include "tools/fixtures/encoders.h"
#include "tools/fixtures/metafiles.h"
#include "tools/fixtures/pictures.h"

namespace fx = folv::fixtures;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: client_fixtures FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    bool ok = fx::WriteFileBytes(folder / "Title Block.emf", fx::EmfWithText());
    ok &= fx::WriteFileBytes(folder / "Office Memo.wmf", fx::WmfWithTextAndClip());

    // Landscape as stored, portrait as shown: red on the stored top row.
    fx::RgbaImage sideways(160, 120, fx::Argb(40, 90, 200));
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 160; ++x)
            sideways.At(x, y) = fx::Argb(220, 30, 30);
    }
    ok &= fx::WriteJpeg(folder / "Phone Photo.jpg", sideways, 90, 6);

    // Opaque green with a clear 32 x 32 square in each corner.
    fx::RgbaImage corners(256, 192, fx::Argb(30, 160, 60));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            for (const auto& [cx, cy] : {std::pair{x, y}, std::pair{255 - x, y},
                                         std::pair{x, 191 - y}, std::pair{255 - x, 191 - y}})
                corners.At(cx, cy) = fx::Argb(0, 0, 0, 0);
        }
    }
    ok &= fx::WritePng(folder / "Clear Corners.png", corners, true);

    fx::DibImage site;
    site.width = 90;
    site.height = 60;
    site.bitsPerPixel = 8;
    site.palette = fx::DrawingPalette(8);
    for (int y = 0; y < site.height; ++y) {
        for (int x = 0; x < site.width; ++x)
            site.pixels.push_back(x % 15 == 0 || y % 15 == 0 ? 7u : 0u);  // white grid on black
    }
    fx::DxfRecipe dxf;
    dxf.preview = fx::PackDib(site);
    ok &= fx::WriteFileBytes(folder / "Site Grid.dxf", fx::BuildDxf(dxf));
    dxf.binary = true;
    ok &= fx::WriteFileBytes(folder / "Site Grid binary", fx::BuildDxf(dxf));
    if (!ok)
        std::fprintf(stderr, "client_fixtures: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}

// Writes the seeds of the drawing, exchange-file, compound-file and settings fuzzers with our
// fixture writers: drawings with BMP and PNG records, DXF files in text and binary with and
// without previews, compound files with a "Preview" stream, settings files as the explorer
// writes them plus the oddities it must read, and the window states the explorer writes
// beside them.
//   fuzz_model_seeds OUTPUT_FOLDER

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QRect>
#include <QString>

#include "explorer/window_state.h"
#include "tools/fixtures/compound.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dwg.h"
#include "tools/fixtures/dxf.h"
#include "tools/fixtures/pictures.h"
#include "tools/fixtures/png_bytes.h"

namespace {

namespace fs = std::filesystem;
namespace fx = folv::fixtures;

// Small pictures keep the fuzzers fast.
fx::DibImage Picture(std::uint16_t bits) {
    // Every picture is 9 by 5, so the loop below fills exactly 45 pixels; the depth alone decides
    // the palette and the range of the pixel values.
    fx::DibImage image;
    image.width = 9;
    image.height = 5;
    image.bitsPerPixel = bits;
    image.palette = bits <= 8 ? fx::DrawingPalette(bits) : std::vector<fx::PaletteEntry>{};
    // Keeps each pixel value within what the depth can hold: 4 bits give (1 << 4) - 1 = 15, and
    // depths above 8 keep the low 24 bits. The multiplier is odd, so with 1 bit the pixels
    // alternate 0 and 1.
    const std::uint32_t mask = bits <= 8 ? (1u << bits) - 1 : 0xFFFFFFu;
    for (std::uint32_t i = 0; i < 45; ++i)
        image.pixels.push_back((i * 0x2F1D3Bu) & mask);
    return image;
}

// All drawings share the same 4 lead and 4 tail bytes, so seeds differ only in their signature and
// record list. The file names pair each signature with its release, such as AC1014 with r14.
std::vector<std::uint8_t> Drawing(const char* signature, std::vector<fx::DwgRecord> records) {
    fx::DwgRecipe drawing;
    drawing.signature = signature;
    drawing.records = std::move(records);
    drawing.leadBytes = 4;
    drawing.tailBytes = 4;
    return fx::BuildDwg(drawing);
}

// The results are combined with &= rather than &&, so every seed is still written after one of
// them fails, and the caller only learns that at least one failed.
bool WriteDrawings(const fs::path& dir) {
    // Each encoded PNG is built once and shared by the drawings that carry it; the true flag goes
    // with the 32-bit picture.
    const auto rgb = fx::EncodePng(fx::ToRgba(Picture(24)), false);
    const auto rgba = fx::EncodePng(fx::ToRgba(Picture(32)), true);
    const auto indexed = fx::EncodePalettePng(Picture(4));
    // The same 8-bit picture with its rows flagged top-down, so a decoder must flip the row order.
    fx::DibImage topDown = Picture(8);
    topDown.topDown = true;
    bool ok = true;
    ok &= fx::WriteFileBytes(dir / "r14-1bit.dwg", Drawing("AC1014", {fx::BmpRecord(Picture(1))}));
    ok &= fx::WriteFileBytes(
        dir / "r2000-8bit.dwg",
        Drawing("AC1015", {fx::HeaderRecord(), fx::BmpRecord(Picture(8)), fx::MetafileRecord()}));
    ok &=
        fx::WriteFileBytes(dir / "r2004-4bit.dwg", Drawing("AC1018", {fx::BmpRecord(Picture(4))}));
    ok &= fx::WriteFileBytes(dir / "r2007-24bit.dwg",
                             Drawing("AC1021", {fx::BmpRecord(Picture(24))}));
    ok &=
        fx::WriteFileBytes(dir / "r2010-topdown.dwg", Drawing("AC1024", {fx::BmpRecord(topDown)}));
    ok &= fx::WriteFileBytes(dir / "r2013-png.dwg",
                             Drawing("AC1027", {fx::HeaderRecord(), fx::PngRecord(rgb)}));
    ok &= fx::WriteFileBytes(dir / "r2018-png-alpha.dwg",
                             Drawing("AC1032", {fx::HeaderRecord(), fx::PngRecord(rgba)}));
    ok &= fx::WriteFileBytes(dir / "r2018-png-palette.dwg",
                             Drawing("AC1032", {fx::PngRecord(indexed)}));
    // Holds a PNG record ahead of a BMP record, so both kinds of preview appear in one drawing.
    ok &= fx::WriteFileBytes(
        dir / "r2018-both.dwg",
        Drawing("AC1032", {fx::HeaderRecord(), fx::PngRecord(rgb), fx::BmpRecord(Picture(8))}));
    return ok;
}

// Recipes are collected first and written in one loop at the end, so each one is only a name plus
// the few fields it changes.
bool WriteExchangeFiles(const fs::path& dir) {
    struct Seed {
        const char* name;
        fx::DxfRecipe recipe;
    };
    std::vector<Seed> seeds;
    // Each recipe starts from the same defaults, 2 lines and an 8-bit preview, and `shape` then
    // changes only what sets it apart. "text-8bit.dxf" passes an empty shape and is therefore the
    // default file.
    auto add = [&](const char* name, auto shape) {
        fx::DxfRecipe recipe;
        recipe.lines = 2;
        recipe.preview = fx::PackDib(Picture(8));
        shape(recipe);
        seeds.push_back({name, std::move(recipe)});
    };
    add("text-8bit.dxf", [](fx::DxfRecipe&) {});
    add("text-lf-1bit.dxf", [](fx::DxfRecipe& s) {
        s.lineEnd = "\n";
        s.preview = fx::PackDib(Picture(1));
    });
    add("text-odd-4bit.dxf", [](fx::DxfRecipe& s) {
        s.codeIndent = 4;
        s.valueTrailingSpaces = 2;
        s.lowerCaseHex = true;
        s.hexDigitsPerLine = 20;
        s.preview = fx::PackDib(Picture(4));
    });
    add("text-trailing-section.dxf", [](fx::DxfRecipe& s) { s.trailingSection = "ACDSDATA"; });
    add("text-no-eof.dxf", [](fx::DxfRecipe& s) {
        s.endOfFile = false;
        s.comment = "no end";
    });
    // Drops the preview so the reader meets an exchange file that has none.
    add("text-none.dxf", [](fx::DxfRecipe& s) { s.preview.reset(); });
    add("binary-24bit.dxf", [](fx::DxfRecipe& s) {
        s.binary = true;
        s.preview = fx::PackDib(Picture(24));
    });
    add("binary-8bit.dxf", [](fx::DxfRecipe& s) {
        s.binary = true;
        s.trailingSection = "ACDSDATA";
    });
    add("binary-no-eof.dxf", [](fx::DxfRecipe& s) {
        s.binary = true;
        s.endOfFile = false;
    });
    // Sets the older version string with narrow group codes in binary form, and has no preview.
    add("binary-r12.dxf", [](fx::DxfRecipe& s) {
        s.binary = true;
        s.wideCodes = false;
        s.version = "AC1009";
        s.preview.reset();
    });
    bool ok = true;
    for (const Seed& seed : seeds)
        ok &= fx::WriteFileBytes(dir / seed.name, fx::BuildDxf(seed.recipe));
    return ok;
}

// The preview stream is named "Preview", "PREVIEW" and "preview" across these files, so a lookup
// that depends on letter case is exercised.
bool WriteStorages(const fs::path& dir) {
    const auto eight = fx::PackDib(Picture(8));
    const auto deep = fx::PackDib(Picture(24));
    bool ok = true;
    ok &= fx::WriteCompoundFile(dir / "preview8.ole", {{"Preview", fx::PreviewStream(eight)}});
    ok &= fx::WriteCompoundFile(dir / "preview24.ole",
                                {{"PREVIEW", fx::PreviewStream(deep)}, {"Contents", {1, 2, 3, 4}}});
    // A stream of four zero bytes under the usual name.
    ok &= fx::WriteCompoundFile(dir / "empty.ole", {{"Preview", {0, 0, 0, 0}}});
    // The entry with the third member set and an empty body comes before a lower-case "preview"
    // stream that holds the real picture.
    ok &= fx::WriteCompoundFile(dir / "storage.ole",
                                {{"Preview", {}, true}, {"preview", fx::PreviewStream(eight)}});
    return ok;
}

bool WriteSettings(const fs::path& dir) {
    struct Seed {
        const char* name;
        std::string text;
    };
    // Twenty sections, each with spaces around the '=' in its header and CR LF line ends, with
    // empty Application and Extension values.
    std::string fresh;
    for (int i = 0; i < 20; ++i) {
        fresh += "[Folvane = Page " + std::to_string(i) +
                 "]\r\nApplication=\r\nWorkingDir=/home/user/drawings/\r\nExtension=\r\n"
                 "Status=0\r\n";
    }
    // Each text is written byte for byte. "odd.ini" has a key before any header, an empty name,
    // spaces around '=', a bare CR and a header with no keys after it.
    const Seed seeds[] = {
        {"new.ini", fresh},
        {"written.ini",
         "[Folvane=Plans]\r\nApplication=/usr/bin/viewer\r\nWorkingDir=/data/plans/\r\n"
         "Extension=*.DWG\r\nStatus=0\r\nLayer=WALLS\r\nColour=3\r\n"
         "[Folvane=Pictures]\r\nApplication=\r\nWorkingDir=/data/pic/\r\nExtension=*.*\r\n"
         "Status=1\r\nLayer=Current_layer\r\nColour=\r\n"},
        {"odd.ini",
         "Layer=before any header\n[Folvane=]\nStatus = 1 \n[Folvane=Layer plans]\n"
         "Application=C:\\Colour\\app.exe\nWorkingDir=a=b]c\nColour=7\r\r\n"
         "[Folvane=last]\n"},
        {"long-line.ini", "[Folvane=L]\nWorkingDir=/" + std::string(300, 'x') + "/\nStatus=1\n"},
        {"latin1.ini", "[Folvane=Pl\xE4ne]\r\nWorkingDir=/d\xFCr/\r\nStatus=1\r\n"},
        // Names and folders holding keys, '=' and ']', as the writer lays them out.
        {"troublesome.ini",
         "[Folvane=Home]\r\nApplication=\r\nWorkingDir=/home/\r\nExtension=*.DWG\r\n"
         "Status=1\r\nLayer=Current_layer\r\nColour=\r\n"
         "[Folvane=Colour prints]\r\nApplication=/opt/a=b]/x\r\nWorkingDir=/p/Layer=1/\r\n"
         "Extension=*.*\r\nStatus=0\r\nLayer=L]=\r\nColour=5\r\n"
         "[Folvane=Old Layer]\r\nApplication=\r\nWorkingDir=/x/proj [old]/\r\n"
         "Extension=*.DWG\r\nStatus=0\r\nLayer=OLD\r\nColour=3\r\n"
         "[Folvane= = [Folvane=x]]\r\nWorkingDir= /lead/\r\nStatus=0\r\n"},
    };
    bool ok = true;
    // Only the string's characters are copied into the byte vector, with no terminating NUL.
    for (const Seed& s : seeds) {
        ok &= fx::WriteFileBytes(dir / s.name,
                                 std::vector<std::uint8_t>(s.text.begin(), s.text.end()));
    }
    return ok;
}

// Window states as the explorer writes them, and the file edited by hand.
bool WriteWindowStates(const fs::path& dir) {
    bool ok = true;
    auto qpath = [&dir](const char* name) { return QString::fromStdString((dir / name).string()); };
    // The normal window is exactly 606 by 406, the smallest size the window-state fuzzer accepts
    // once the window is placed on a screen.
    ok &= folv::WriteWindowState(qpath("normal.ini"), {QRect(657, 325, 606, 406), false, {}});
    // A maximized state whose normal rectangle stays 900 by 700 at 40, 30, stored with a separate
    // size of 1920 by 1061.
    ok &= folv::WriteWindowState(qpath("maximized.ini"),
                                 {QRect(40, 30, 900, 700), true, QSize(1920, 1061)});
    // Written as raw text, not through WriteWindowState: a negative x, a width of 99999 and "yes"
    // as the maximized value.
    const std::string edited = "[Window]\nx=-5\ny=20\nwidth=99999\nheight=400\nmaximized=yes\n";
    ok &= fx::WriteFileBytes(dir / "edited.ini",
                             std::vector<std::uint8_t>(edited.begin(), edited.end()));
    return ok;
}

}  // namespace

// Takes exactly one argument, the folder that gets one subfolder per fuzzer. It exits with 1 on
// bad usage or if any seed could not be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fuzz_model_seeds OUTPUT_FOLDER\n", stderr);
        return 1;
    }
    const fs::path out = argv[1];
    bool ok = true;
    // The throwing overload of create_directories is used, so a folder that cannot be made ends
    // the program with an exception and not with the message below.
    for (const char* name : {"dwg", "dxf", "storage", "settings", "window_state"})
        fs::create_directories(out / name);
    ok &= WriteDrawings(out / "dwg");
    ok &= WriteExchangeFiles(out / "dxf");
    ok &= WriteStorages(out / "storage");
    ok &= WriteSettings(out / "settings");
    ok &= WriteWindowStates(out / "window_state");
    if (!ok)
        std::fputs("fuzz_model_seeds: a seed could not be written\n", stderr);
    return ok ? 0 : 1;
}

// Exchange files written by other programs installed here: ezdxf (text and binary, releases
// 12 to 2018), pstoedit and dime's dxfsphere. None of them writes a preview, so ours is put in
// front of their end; each file must give the release its writer put in it, no preview before
// and exactly ours after.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "model/dxf_preview.h"
#include "tests/model/test_dwg_support.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dxf.h"

namespace folv {
namespace {

namespace fs = std::filesystem;
namespace fx = folv::fixtures;
using folv::testing::ScratchFolder;

// command -v succeeds only when the shell finds the program, and its output is thrown away.
bool Installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which Check reports as the writer
    // leaving no file.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Pixel i is i * 0x9E3779 + 3, cut to the depth by the mask as in the preview tests; the picture
// is 23 by 17 pixels.
fx::DibImage Picture(std::uint16_t bits) {
    fx::DibImage image;
    image.width = 23;
    image.height = 17;
    image.bitsPerPixel = bits;
    image.palette = bits <= 8 ? fx::DrawingPalette(bits) : std::vector<fx::PaletteEntry>{};
    const std::uint32_t mask = bits <= 8 ? (1u << bits) - 1 : 0xFFFFFFu;
    for (std::uint32_t i = 0; i < 23 * 17; ++i)
        image.pixels.push_back((i * 0x9E3779u + 3) & mask);
    return image;
}

// A file in the scratch folder and the encoding and release its writer is expected to have given
// it.
struct Written {
    std::string name;
    DxfEncoding encoding;
    std::int32_t version;
};

// The file as its writer left it, then with our preview of `bits` bits.
void Check(const ScratchFolder& folder, const Written& file, std::uint16_t bits) {
    // Check runs for many files, so each failure is labelled with the file name.
    SCOPED_TRACE(file.name);
    const fs::path path = folder.Path(file.name);
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    ASSERT_FALSE(bytes.empty()) << "the writer left no file";
    const CDxfPreview reader;
    const std::u16string plain = FromFsPath(path);
    EXPECT_EQ(reader.GetEncoding(plain), file.encoding);
    EXPECT_EQ(reader.GetVersion(plain), file.version);
    std::vector<std::uint8_t> dib;
    // None of the writers puts in a preview, so none must be found before ours is added.
    EXPECT_FALSE(reader.ReadPreviewBitmap(plain, dib));

    const fx::DibImage image = Picture(bits);
    const std::vector<std::uint8_t> packed = fx::PackDib(image);
    // AddDxfPreview gives an empty optional when the file has no end to put the preview in front
    // of.
    const auto withPreview = fx::AddDxfPreview(bytes, packed);
    ASSERT_TRUE(withPreview) << "no end to put the preview in front of";
    // A new name keeps the writer's own file as it was.
    const std::u16string added = folder.Write("preview-" + file.name, *withPreview);
    // Putting in the preview must leave the release the writer wrote.
    EXPECT_EQ(reader.GetVersion(added), file.version);
    ASSERT_TRUE(reader.ReadPreviewBitmap(added, dib));
    EXPECT_EQ(dib, packed);
    CWinBmpEx bitmap;
    ASSERT_TRUE(LoadDxfPreview(added, bitmap));
    EXPECT_EQ(bitmap.GetWidth(), image.width);
    EXPECT_EQ(bitmap.GetBitsPerPixel(), bits);
}

TEST(DxfWriters, EzdxfTextAndBinaryFromRelease12To2018) {
    // A missing module skips the test rather than failing it.
    if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed";
    ScratchFolder folder;
    // Each release is saved twice into the folder given as the first argument: as text, and in
    // binary with fmt='bin'.
    const std::string script =
        "import ezdxf, sys\n"
        "for v in ['R12', 'R2000', 'R2010', 'R2018']:\n"
        "    doc = ezdxf.new(v)\n"
        "    msp = doc.modelspace()\n"
        "    msp.add_line((0, 0), (10, 5))\n"
        "    msp.add_circle((5, 5), 3)\n"
        "    msp.add_text('Folvane')\n"
        "    doc.saveas(sys.argv[1] + '/ez-' + v + '.dxf')\n"
        "    doc.saveas(sys.argv[1] + '/ez-' + v + '-bin.dxf', fmt='bin')\n";
    std::ofstream(folder.Path("write.py")) << script;
    // folder.Path("") names the scratch folder itself, so the script writes its files next to
    // write.py.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + folder.Path("write.py").string() + " " +
                           folder.Path("").string())
                              .c_str()),
              0);
    const struct {
        const char* release;
        std::int32_t version;
        std::uint16_t bits;
    } releases[] = {{"R12", 17, 1}, {"R2000", 24, 8}, {"R2010", 27, 4}, {"R2018", 29, 24}};
    for (const auto& r : releases) {
        const std::string base = std::string("ez-") + r.release;
        Check(folder, {base + ".dxf", DxfEncoding::Ascii, r.version}, r.bits);
        // Release 12 binary files have one-byte group codes.
        Check(folder, {base + "-bin.dxf", DxfEncoding::Binary, r.version}, r.bits);
    }
}

TEST(DxfWriters, PstoeditAndDxfsphere) {
    ScratchFolder folder;
    bool ran = false;
    if (Installed("pstoedit")) {
        // A PostScript page with one stroked line for pstoedit to turn into a drawing.
        std::ofstream(folder.Path("a.ps"))
            << "%!PS\nnewpath 10 10 moveto 200 150 lineto 2 setlinewidth stroke\nshowpage\n";
        ASSERT_EQ(std::system(("pstoedit -q -f dxf " + folder.Path("a.ps").string() + " " +
                               folder.Path("pstoedit.dxf").string() + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        // pstoedit's file is expected to read as row 17, the same row as the release 12 files
        // above.
        Check(folder, {"pstoedit.dxf", DxfEncoding::Ascii, 17}, 8);
        ran = true;
    }
    if (Installed("dxfsphere")) {
        ASSERT_EQ(std::system(
                      ("dxfsphere -o " + folder.Path("sphere.dxf").string() + " 2 >/dev/null 2>&1")
                          .c_str()),
                  0);
        // No header section, so no release.
        Check(folder, {"sphere.dxf", DxfEncoding::Ascii, 0}, 4);
        ran = true;
    }
    // One installed program is enough for the test to count; it is skipped only when neither ran.
    if (!ran)
        GTEST_SKIP() << "neither pstoedit nor dxfsphere is installed";
}

}  // namespace
}  // namespace folv

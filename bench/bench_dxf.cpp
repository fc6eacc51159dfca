// The preview of a DXF file of 100 KB against one of 100 MB, text and binary, with the
// preview at the end as AutoCAD writes it, and the 100 MB file without one: time per read
// and bytes read from the file (the preview is looked for from the end, so the size of the
// geometry should not count). Files are written at start-up into a temporary folder.
//   bench_dxf [--keep-files DIR] [benchmark options]

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "model/dxf_preview.h"
#include "platform/text.h"
#include "tools/fixtures/dib.h"
#include "tools/fixtures/dxf.h"

namespace {

namespace fs = std::filesystem;
namespace fx = folv::fixtures;

fs::path folder;

// The preview AutoCAD writes: 8 bits, 180 x 135.
std::vector<std::uint8_t> Preview() {
    fx::DibImage image;
    image.width = 180;
    image.height = 135;
    image.bitsPerPixel = 8;
    image.palette = fx::DrawingPalette(8);
    for (std::int32_t i = 0; i < image.width * image.height; ++i)
        image.pixels.push_back(static_cast<std::uint32_t>(i % 251 == 0 ? 7 : (i / 180) % 4));
    return fx::PackDib(image);
}

// Geometry after the ENTITIES name until the file has about `size` bytes.
void Write(const fs::path& path, bool binary, bool preview, std::uint64_t size) {
    fx::DxfRecipe recipe;
    recipe.binary = binary;
    recipe.lines = 1;
    if (preview)
        recipe.preview = Preview();
    const std::vector<std::uint8_t> bytes = fx::BuildDxf(recipe);
    const std::string text(bytes.begin(), bytes.end());
    const std::string name = binary ? std::string("ENTITIES", 9) : std::string("ENTITIES\r\n");
    const std::size_t at = text.find(name) + name.size();
    // One LINE entity of the file itself, repeated.
    const std::string lineStart = binary ? std::string("\0\0LINE\0", 7) : "  0\r\nLINE\r\n";
    const std::size_t lineAt = text.find(lineStart, at);
    const std::size_t lineEnd =
        text.find(binary ? std::string("\0\0ENDSEC\0", 9) : "  0\r\nENDSEC\r\n", lineAt);
    const std::string entity = text.substr(lineAt, lineEnd - lineAt);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(at));
    std::string block;
    while (block.size() < (1u << 20))
        block += entity;
    std::uint64_t written = text.size();
    while (written + block.size() <= size) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += block.size();
    }
    while (written + entity.size() <= size) {
        out.write(entity.data(), static_cast<std::streamsize>(entity.size()));
        written += entity.size();
    }
    out.write(text.data() + at, static_cast<std::streamsize>(text.size() - at));
}

void ReadPreview(benchmark::State& state, const char* file, bool expect) {
    const std::u16string path = folv::FromFsPath(folder / file);
    for (auto _ : state) {
        CWinBmpEx bitmap;
        if (folv::LoadDxfPreview(path, bitmap) != expect)
            state.SkipWithError("the preview was not read as expected");
        benchmark::DoNotOptimize(bitmap.GetBits());
    }
    // One more read through a counting reader: the same reads as a load.
    const folv::CDxfPreview reader;
    std::vector<std::uint8_t> dib;
    reader.ReadPreviewBitmap(path, dib);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(folder / file));
    state.counters["bytes_read"] = static_cast<double>(reader.BytesRead());
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}

BENCHMARK_CAPTURE(ReadPreview, text_100KB, "text-100k.dxf", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadPreview, text_100MB, "text-100m.dxf", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadPreview, text_100MB_no_preview, "text-100m-none.dxf", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadPreview, binary_100KB, "binary-100k.dxf", true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadPreview, binary_100MB, "binary-100m.dxf", true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadPreview, binary_100MB_no_preview, "binary-100m-none.dxf", false)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bool keep = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep-files") == 0 && i + 1 < argc) {
            folder = argv[++i];
            keep = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (!keep)
        folder = fs::temp_directory_path() / ("folv-bench-dxf-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    constexpr std::uint64_t kSmall = 100u << 10;
    constexpr std::uint64_t kLarge = 100u << 20;
    Write(folder / "text-100k.dxf", false, true, kSmall);
    Write(folder / "text-100m.dxf", false, true, kLarge);
    Write(folder / "text-100m-none.dxf", false, false, kLarge);
    Write(folder / "binary-100k.dxf", true, true, kSmall);
    Write(folder / "binary-100m.dxf", true, true, kLarge);
    Write(folder / "binary-100m-none.dxf", true, false, kLarge);

    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!keep)
        fs::remove_all(folder);
    return 0;
}

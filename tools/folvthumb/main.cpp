// folvthumb: a picture of a file as a preview cell shows it, written as PNG. Serves as the
// desktop's thumbnailer for drawings and the picture files the explorer lists.

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/any_pic_decoder.h"
#include "imaging/bitmap.h"
#include "imaging/filter.h"
#include "imaging/text_exception.h"
#include "model/dwg_preview.h"
#include "model/dxf_preview.h"
#include "platform/text.h"
#include "tools/folvthumb/file_uri.h"
#include "tools/folvthumb/fitting.h"
#include "tools/folvthumb/offscreen_app.h"
#include "tools/folvthumb/orientation.h"

namespace {

// The single-file usage text. Batch mode, chosen by --out-dir, prints its own shorter line.
constexpr char kUsage[] =
    "usage: folvthumb [--size WxH|N] [--info] [--plugin] INPUT OUTPUT.png\n"
    "  --size WxH  fit the picture into W x H pixels as a preview cell does\n"
    "  --size N    the same into N x N: N is the longest side, as file managers ask\n"
    "  INPUT and OUTPUT are paths or file:// URIs\n"
    "  --info      print: width height bitsPerPixel hasAlpha isGreyscale resolutionX "
    "resolutionY\n"
    "              and, for an embedded preview, a second line naming the record read\n"
    "  --plugin    read drawings as the plug-in build does\n";

struct Options {
    // A fit size of 0 means the picture is written at the size it decodes to.
    std::int32_t fitWidth = 0;
    std::int32_t fitHeight = 0;
    bool info = false;
    bool plugin = false;
    std::string input;
    std::string output;
};

bool ParseSide(std::string_view text, std::int32_t& value) {
    // from_chars must consume the whole text and accepts no sign or spaces. "256" is valid;
    // "+256", "0", "20000" and "12px" are not.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value >= 1 && value <= 16384;
}

// "WxH", or one number for both sides.
bool ParseSize(std::string_view size, Options& options) {
    // A single number sets both sides, so "256" fits into 256 x 256. "320x240" or "320X240" fits
    // into 320 x 240. "x240" fails because its width is empty.
    const auto x = size.find_first_of("xX");
    if (x == std::string_view::npos) {
        if (!ParseSide(size, options.fitWidth))
            return false;
        options.fitHeight = options.fitWidth;
        return true;
    }
    return ParseSide(size.substr(0, x), options.fitWidth) &&
           ParseSide(size.substr(x + 1), options.fitHeight);
}

bool ParseArguments(int argc, char** argv, Options& options) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--info") {
            options.info = true;
        } else if (arg == "--plugin") {
            options.plugin = true;
        } else if (arg == "--size") {
            if (++i >= argc)
                return false;
            if (!ParseSize(argv[i], options))
                return false;
        } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
            return false;
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.size() != 2)
        return false;
    return folv::LocalPathFromArgument(files[0], options.input) &&
           folv::LocalPathFromArgument(files[1], options.output);
}

// The readers in the order a preview cell tries them. Returns what --info names for an
// embedded preview, or null for a picture file.
const char* LoadPicture(const Options& options, CWinBmpEx& bitmap) {
    std::error_code error;
    // With an error code, is_regular_file returns false for a missing or unreadable path instead
    // of throwing. The embedded-preview readers are then skipped.
    const bool plainFile = std::filesystem::is_regular_file(options.input, error);
    if (plainFile) {
        const std::u16string path = folv::FromUtf8(options.input);
        const auto build = options.plugin ? folv::BuildKind::Plugin : folv::BuildKind::Library;
        folv::PreviewKind kind = folv::PreviewKind::None;
        // Readers are tried in order: DWG, then DXF, then the compound-file Preview stream. The
        // first that succeeds wins, and the rest do not run.
        if (folv::LoadDwgPreview(path, bitmap, build, &kind))
            return kind == folv::PreviewKind::Png ? "drawing PNG record" : "drawing BMP record";
        if (folv::LoadDxfPreview(path, bitmap, build))
            return "DXF thumbnail";
        if (folv::LoadStoragePreview(path, bitmap))
            return "compound file Preview stream";
    }
    PLAnyPicDecoder decoder;
    // Anything without an embedded preview is decoded as a picture file. Returning null tells the
    // caller to read the file's orientation.
    decoder.DecodeFile(options.input.c_str(), bitmap, 0, nullptr);
    return nullptr;
}

// The picture as the thumbnail shows it: fitted when asked, and upright. Photos are turned
// by their orientation tag; a drawing's preview or a compound file's has none.
void MakeUpright(const folv::Orientation& orientation, CWinBmpEx& bitmap, std::int32_t width,
                 std::int32_t height) {
    // Fitting happens on the stored rows, before turning, so for orientations 5 to 8 the box is
    // swapped. --size 256x128 with orientation 6 fits into 128 x 256, which the turn then makes
    // 256 x 128.
    const bool swapped = orientation.value >= 5;
    if (width > 0)
        folv::FitPicture(bitmap, swapped ? height : width, swapped ? width : height);
    // Only a 32-bit TIFF result gets the two-step correction; every other depth takes the
    // orientation in one step.
    if (orientation.kind == folv::OrientedKind::Tiff && bitmap.GetBitsPerPixel() == 32) {
        // libtiff's full-colour reading already mirrors by the tag but cannot turn: 2 to 4
        // arrive as shown, 5 to 8 mirrored as 1 to 4 would be. That mirroring is undone first.
        if (orientation.value <= 4)
            return;
        // For 6, this first mirrors left to right (orientation 2) and then turns by 6. For 5 it
        // gives 1, which OrientPicture ignores, so only the transpose of 5 is applied.
        folv::OrientPicture(bitmap, orientation.value - 4);
    }
    folv::OrientPicture(bitmap, orientation.value);
}

// RGB or RGBA rows of the bitmap, top row first.
std::vector<std::uint8_t> PackRows(const PLBmp& bmp, int channels) {
    const std::int32_t w = bmp.GetWidth();
    const std::int32_t h = bmp.GetHeight();
    const std::int32_t depth = bmp.GetBitsPerPixel();
    const RGBQuad* palette = bmp.GetPaletteEntries();
    // One byte per channel: a 100 x 50 picture with alpha packs into 100 * 50 * 4 = 20000 bytes.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * channels);
    std::uint8_t* o = out.data();
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = bmp.GetLineArray()[y];
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint8_t b, g, r, a = 255;
            // Bitmap pixels are stored blue first and are written out as red, green, blue. Pixels
            // at 24 bits get alpha 255.
            if (depth == 32) {
                b = row[4 * x];
                g = row[4 * x + 1];
                r = row[4 * x + 2];
                a = row[4 * x + 3];
            } else if (depth == 24) {
                b = row[3 * x];
                g = row[3 * x + 1];
                r = row[3 * x + 2];
            } else {
                // Depths below 24 index the colour table. At 8 bits the byte is the index. At 4
                // bits even x takes the high nibble, so x = 3 reads the low nibble of row[1]. At 1
                // bit the most significant bit comes first, so x = 10 reads bit 5 of row[1].
                unsigned index = row[x];
                if (depth == 4)
                    index = (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
                else if (depth == 1)
                    index = (row[x / 8] >> (7 - x % 8)) & 1;
                const RGBQuad& entry = palette[index];
                b = entry.blue;
                g = entry.green;
                r = entry.red;
                // A colour-table entry's reserved byte serves as its alpha, the same byte
                // ShowsTransparency tests.
                a = entry.reserved;
            }
            *o++ = r;
            *o++ = g;
            *o++ = b;
            // Without alpha the fourth byte is dropped, giving plain RGB rows.
            if (channels == 4)
                *o++ = a;
        }
    }
    return out;
}

// The PNG goes into the file the caller names, which it may hold open and read through its
// own handle once we exit (tumbler does): that file is truncated and written, never replaced
// by another. The picture is encoded first, so a failure before that leaves the file as it
// was; an interrupted write leaves a short PNG, which callers take as a failure.
bool WritePng(const std::string& path, const PLBmp& bmp, bool alpha, std::string& error) {
    const std::int32_t depth = bmp.GetBitsPerPixel();
    // These are the depths PackRows can read. Any other depth fails before the output file is
    // touched.
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) {
        error = "cannot write a bitmap of " + std::to_string(depth) + " bits per pixel";
        return false;
    }
    // alpha comes from the caller's ShowsTransparency test, so a picture whose alpha bytes are all
    // zero is written as opaque RGB.
    const int channels = alpha ? 4 : 3;
    const std::vector<std::uint8_t> pixels = PackRows(bmp, channels);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bmp.GetWidth());
    image.height = static_cast<png_uint_32>(bmp.GetHeight());
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // A positive stride tells libpng that the first row in memory is the top of the image, the
    // order PackRows produces.
    const auto stride = static_cast<png_int_32>(bmp.GetWidth() * channels);
    png_alloc_size_t size = 0;
    // libpng's simplified API is first asked for the encoded size, then encodes into a buffer of
    // that size. On failure, image.message holds its reason.
    if (png_image_write_get_memory_size(image, size, 0, pixels.data(), stride, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    std::vector<std::uint8_t> encoded(size);
    if (png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), stride,
                                  nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    png_image_free(&image);
    // Non-blocking, so that a FIFO without a reader fails at once instead of hanging.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // open leaves out O_TRUNC. Only a target confirmed here as a regular file is truncated and
    // written; a FIFO or device is refused and left untouched.
    bool written = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!written)
        error = "not a regular file";
    if (written && ::ftruncate(fd, 0) != 0) {
        written = false;
        error = std::strerror(errno);
    }
    // write may take fewer bytes than asked, so the loop carries on from done. A call interrupted
    // by a signal is retried.
    for (std::size_t done = 0; written && done < size;) {
        const ssize_t n = ::write(fd, encoded.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            error = n < 0 ? std::strerror(errno) : "nothing written";
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A close failure is reported only when everything before it succeeded, so the first error is
    // the one kept.
    if (::close(fd) != 0 && written) {
        written = false;
        error = std::strerror(errno);
    }
    return written;
}

// Exception messages may end in a line break; it is cut so each report stays on one line.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

int Run(const Options& options) {
    CWinBmpEx bitmap;
    const char* preview = LoadPicture(options, bitmap);
    // --info describes the picture as loaded, before fitting and turning, and the PNG is still
    // written afterwards.
    if (options.info) {
        const PLPoint dpi = bitmap.GetResolution();
        std::printf("%d %d %d %d %d %d %d\n", bitmap.GetWidth(), bitmap.GetHeight(),
                    bitmap.GetBitsPerPixel(), bitmap.HasAlpha() ? 1 : 0,
                    bitmap.IsGreyscale() ? 1 : 0, dpi.x, dpi.y);
        if (preview != nullptr)
            std::printf("%s\n", preview);
    }
    // Alpha is judged on the loaded picture, before FitPicture and OrientPicture turn it into 32
    // bits.
    const bool alpha = folv::ShowsTransparency(bitmap);
    // Only picture files are turned by a tag read from the input. An embedded preview gets a
    // default-constructed Orientation.
    MakeUpright(preview == nullptr ? folv::ReadFileOrientation(options.input) : folv::Orientation{},
                bitmap, options.fitWidth, options.fitHeight);
    std::string error;
    if (!WritePng(options.output, bitmap, alpha, error)) {
        std::fprintf(stderr, "folvthumb: %s: %s\n", options.output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

// Several inputs in one process, on up to four threads (one per core), each with its own
// decoder: `--size WxH --out-dir DIR FILE...` writes DIR/NAME.png for each FILE, NAME being
// the file's own name. Decodes straight at the size the picture is fitted to where the format
// allows (JPEG). Exit status 1 when any file failed; the others are still written.
struct BatchOptions {
    std::int32_t fitWidth = 0;
    std::int32_t fitHeight = 0;
    bool plugin = false;
    std::string outDir;
    std::vector<std::string> inputs;
};

// --out-dir anywhere on the command line selects batch mode, before any other argument is checked.
bool IsBatch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--out-dir")
            return true;
    }
    return false;
}

bool ParseBatch(int argc, char** argv, BatchOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--plugin") {
            options.plugin = true;
        } else if (arg == "--out-dir" && i + 1 < argc) {
            options.outDir = argv[++i];
        } else if (arg == "--size" && i + 1 < argc) {
            const std::string_view size = argv[++i];
            const auto x = size.find_first_of("xX");
            // Batch mode needs both sides spelled out, so "256" alone is refused.
            if (x == std::string_view::npos || !ParseSide(size.substr(0, x), options.fitWidth) ||
                !ParseSide(size.substr(x + 1), options.fitHeight))
                return false;
        } else if (arg.size() > 2 && arg.substr(0, 2) == "--") {
            return false;
        } else {
            options.inputs.emplace_back(arg);
        }
    }
    // A size, an output folder and at least one input are all required. An option missing its
    // value, such as a final --out-dir, reaches the -- test and fails.
    return options.fitWidth > 0 && !options.outDir.empty() && !options.inputs.empty();
}

bool ThumbnailOne(const BatchOptions& options, const std::string& input, PLAnyPicDecoder& decoder) {
    // Every failure is caught here, so one bad file is reported and the remaining files still go
    // on.
    try {
        CWinBmpEx bitmap;
        std::error_code error;
        bool read = false;
        if (std::filesystem::is_regular_file(input, error)) {
            const std::u16string path = folv::FromUtf8(input);
            const auto build = options.plugin ? folv::BuildKind::Plugin : folv::BuildKind::Library;
            read = folv::LoadDwgPreview(path, bitmap, build) ||
                   folv::LoadDxfPreview(path, bitmap, build) ||
                   folv::LoadStoragePreview(path, bitmap);
        }
        folv::Orientation orientation;
        if (!read) {
            orientation = folv::ReadFileOrientation(input);
            const bool swapped = orientation.value >= 5;
            // The box is swapped for orientations 5 to 8 exactly as MakeUpright swaps its own, so
            // the decoder and the later fit agree on the stored rows.
            decoder.SetFitBox({swapped ? options.fitHeight : options.fitWidth,
                               swapped ? options.fitWidth : options.fitHeight});
            decoder.DecodeFile(input.c_str(), bitmap, 0, nullptr);
        }
        const bool alpha = folv::ShowsTransparency(bitmap);
        MakeUpright(orientation, bitmap, options.fitWidth, options.fitHeight);
        // The output keeps the input's whole file name: photos/a.jpg becomes DIR/a.jpg.png.
        const std::string output =
            (std::filesystem::path(options.outDir) / std::filesystem::path(input).filename())
                .string() +
            ".png";
        std::string message;
        if (!WritePng(output, bitmap, alpha, message)) {
            std::fprintf(stderr, "folvthumb: %s: %s\n", output.c_str(), message.c_str());
            return false;
        }
        return true;
    } catch (const PLTextException& e) {
        std::fprintf(stderr, "%s: %d %s\n", input.c_str(), e.GetCode(),
                     Trimmed(e.GetMessage()).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folvthumb: %s: %s\n", input.c_str(), e.what());
    }
    return false;
}

int RunBatch(int argc, char** argv) {
    BatchOptions options;
    if (!ParseBatch(argc, argv, options)) {
        // Any parse failure prints the batch usage and ends with status 1, the same status as a
        // failed file.
        std::fputs("usage: folvthumb --size WxH --out-dir DIR [--plugin] FILE...\n", stderr);
        return 1;
    }
    // The metafile rasterizer keeps process-wide state: metafiles are done on this thread.
    std::vector<const std::string*> pooled;
    std::vector<const std::string*> here;
    for (const std::string& input : options.inputs) {
        // Only ASCII letters are upper-cased, and .WMF or .EMF is looked for anywhere in the path,
        // so a.wmf and b.Emf both stay on this thread.
        std::string upper = input;
        for (char& c : upper)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        const bool metafile =
            upper.find(".WMF") != std::string::npos || upper.find(".EMF") != std::string::npos;
        (metafile ? here : pooled).push_back(&input);
    }
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> next{0};
    // hardware_concurrency may return 0, so the count is clamped to at least 1 and at most 4. Ten
    // files on 8 cores use 4 threads; two files use 2.
    const std::size_t threads = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), pooled.size()), 1, 4);
    {
        // The jthreads join when this block ends, so the metafiles below start only after every
        // pooled file is done.
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                PLAnyPicDecoder decoder;
                // Each fetch-add of next hands out one index, so every pooled input is done
                // exactly once across all threads.
                for (std::size_t i = next++; i < pooled.size(); i = next++) {
                    // failed is only ever set and never cleared, so a failure on any thread gives
                    // status 1.
                    if (!ThumbnailOne(options, *pooled[i], decoder))
                        failed = true;
                }
            });
        }
    }
    PLAnyPicDecoder decoder;
    for (const std::string* input : here) {
        if (!ThumbnailOne(options, *input, decoder))
            failed = true;
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Batch mode runs without the offscreen application that single-file mode starts below.
    if (IsBatch(argc, argv))
        return RunBatch(argc, argv);
    Options options;
    if (!ParseArguments(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    // Text in metafiles needs Qt's fonts, which only a GUI application has.
    const auto fonts = folv::StartOffscreenApp(argv[0]);
    // fonts is held until main returns, so it covers the whole of Run.
    try {
        // Any exception from loading, fitting or writing ends with status 1. A PLTextException
        // prints its code and its message trimmed to one line.
        return Run(options);
    } catch (const PLTextException& e) {
        std::fprintf(stderr, "%d %s\n", e.GetCode(), Trimmed(e.GetMessage()).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folvthumb: %s\n", e.what());
    } catch (...) {
        std::fputs("folvthumb: unexpected failure\n", stderr);
    }
    return 1;
}

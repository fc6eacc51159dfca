// window.ini, the window's size and place: whatever it holds is refused or gives a sound
// state, and a sound state is placed wholly on a screen that can show the template.

#include <QRect>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "explorer/window_state.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file;
    const std::u16string& path = file.Hold(data, size);
    const std::optional<folv::WindowState> state =
        folv::ReadWindowState(QString::fromUtf16(path.data(), static_cast<qsizetype>(path.size())));
    if (!state)
        return 0;
    if (state->normal.width() <= 0 || state->normal.height() <= 0)
        std::abort();
    const QRect screen(0, 0, 1920, 1080);
    const std::optional<QRect> placed =
        folv::PlaceOnScreens(state->normal, QSize(606, 406), {screen});
    if (placed && (!screen.contains(*placed) || placed->width() < 606 || placed->height() < 406))
        std::abort();
    return 0;
}

#pragma once

// Small helpers both record sets share.

#include <QtGui/QRgb>

#include <cstdint>
#include <memory>
#include <vector>

namespace folv::metafile {

// A colour reference: 0x00BBGGRR, or a palette index (0x01 in the high byte).
inline QRgb ColourRef(std::uint32_t ref, const std::shared_ptr<const std::vector<QRgb>>& palette) {
    if ((ref >> 24) == 1) {
        const std::uint32_t index = ref & 0xFFFF;
        if (palette && index < palette->size())
            return (*palette)[index];
        return qRgb(0, 0, 0);
    }
    return qRgb(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF),
                static_cast<int>((ref >> 16) & 0xFF));
}

// Text needs Qt's font database, which only exists in a program with a GUI application.
bool FontsAvailable();

}  // namespace folv::metafile

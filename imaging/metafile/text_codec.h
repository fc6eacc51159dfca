#pragma once

// Text of metafile records into Unicode by the character set of the font that draws it.

#include <QtCore/QString>

#include <cstdint>
#include <span>

namespace folv::metafile {

constexpr std::uint8_t kSymbolCharset = 2;

// Whether text in a font of this face and character set takes the Symbol font's encoding.
bool UsesSymbolEncoding(const QString& face, std::uint8_t charset);

// Eight-bit text in `charset` (Windows code pages; Symbol as the Symbol font encodes).
QString DecodeBytes(std::span<const std::uint8_t> bytes, std::uint8_t charset, bool symbol);

// Sixteen-bit text: Symbol-font text is often stored in the private-use block F000 to F0FF,
// or as its 8-bit codes; both are mapped to the characters they show.
QString MapWideSymbols(QString text, bool symbol);

}  // namespace folv::metafile

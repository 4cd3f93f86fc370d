// SPDX-License-Identifier: MIT
// A minimal PNG encoder: 8-bit RGB, no interlace, deflate "stored" blocks.
// Enough for small generated pictures; it does not compress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace box::dev {

// CRC-32 as PNG chunks use it (ISO 3309, reflected 0xEDB88320).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size,
                    std::uint32_t crc = 0);

// Encodes width × height pixels given as rows of R, G, B bytes
// (rgb.size() == width * height * 3). Returns the PNG file bytes, or an empty
// string when the sizes do not fit.
std::string EncodePngRgb(int width, int height,
                         const std::vector<std::uint8_t>& rgb);

}  // namespace box::dev

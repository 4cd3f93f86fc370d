// SPDX-License-Identifier: MIT
#include "tools/devserver/png_writer.h"

#include <algorithm>
#include <array>

namespace box::dev {
namespace {

// Builds at compile time the 256-entry table for reflected CRC-32 with polynomial 0xEDB88320, the
// checksum PNG chunks use. Entry n is the register after eight shifts of byte n.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    table[n] = c;
  }
  return table;
}

constexpr auto kCrcTable = MakeCrcTable();

// Writes most significant byte first, as PNG and zlib require, so 0x0102 gives bytes 00 00 01 02.
void PutU32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// Appends one chunk: length, type, data, CRC over type and data.
void PutChunk(std::string& out, const char type[4], const std::string& data) {
  // The length counts only the data, not the type or the CRC, so IEND with no data gets length 0.
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type, 4);
  typed += data;
  out += typed;
  PutU32(out, Crc32(reinterpret_cast<const std::uint8_t*>(typed.data()),
                    typed.size()));
}

std::uint32_t Adler32(const std::string& data) {
  // Both sums are taken modulo 65521, starting from a=1 and b=0, so empty data gives 1.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string ZlibStored(const std::string& raw) {
  std::string out;
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // no preset dictionary; header is a multiple of 31
  std::size_t pos = 0;
  // A do-while emits one final empty block even for empty input. 70000 bytes give a 65535-byte
  // block, then a final 4465-byte block.
  do {
    const std::size_t len = std::min<std::size_t>(raw.size() - pos, 65535);
    const bool last = pos + len == raw.size();
    out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00
    // LEN and then its one's complement NLEN, each least significant byte first, unlike the PNG
    // fields.
    out.push_back(static_cast<char>(len & 0xff));
    out.push_back(static_cast<char>(len >> 8));
    out.push_back(static_cast<char>(~len & 0xff));
    out.push_back(static_cast<char>((~len >> 8) & 0xff));
    out.append(raw, pos, len);
    pos += len;
  } while (pos < raw.size());
  PutU32(out, Adler32(raw));
  return out;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size,
                    std::uint32_t crc) {
  // Inverts on entry and on exit, so passing a previous result as crc continues the checksum over
  // more bytes.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc = kCrcTable[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  }
  return ~crc;
}

std::string EncodePngRgb(int width, int height,
                         const std::vector<std::uint8_t>& rgb) {
  // Rejects sizes outside 1..4096 and pixel buffers that are not exactly width*height*3 bytes,
  // returning "". A 2x1 image needs 6 bytes.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 ||
      rgb.size() != static_cast<std::size_t>(width) * height * 3) {
    return {};
  }
  std::string raw;
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  raw.reserve((stride + 1) * height);
  for (int y = 0; y < height; ++y) {
    // Each row is prefixed with filter byte 0, so raw holds (width*3+1)*height bytes.
    raw.push_back(0);  // filter type None
    raw.append(reinterpret_cast<const char*>(rgb.data()) + y * stride, stride);
  }

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  PutU32(ihdr, static_cast<std::uint32_t>(width));
  PutU32(ihdr, static_cast<std::uint32_t>(height));
  ihdr.push_back(8);  // bit depth
  ihdr.push_back(2);  // colour type: truecolour
  ihdr.push_back(0);  // compression: deflate
  ihdr.push_back(0);  // filter method
  ihdr.push_back(0);  // no interlace
  PutChunk(png, "IHDR", ihdr);
  // The image data is stored uncompressed, so IDAT is slightly larger than the filtered rows.
  PutChunk(png, "IDAT", ZlibStored(raw));
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace box::dev

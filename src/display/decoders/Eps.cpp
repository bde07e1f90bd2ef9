// A DOS-binary EPS file: a 30-byte header pointing at the PostScript, an
// optional WMF preview and an optional TIFF preview. We show the TIFF
// preview; the PostScript itself would need an interpreter.
//
// Header, little-endian: C5 D0 D3 C6, then offset and length of the
// PostScript, of the WMF preview and of the TIFF preview (32 bits each),
// then a 16-bit checksum.
#include "display/decoders/Decoders.h"

#include "display/decoders/ByteCursor.h"

PLSize DecodeEps(const uint8_t* data, std::size_t size, PLBmp& bmp, const std::optional<PLReduceWish>&)
{
  ByteCursor header(data, size, "EPS");
  const uint32_t magic = header.U32BE();
  if (magic != 0xC5D0D3C6)
    header.WrongSignature("not a DOS-binary EPS file.");
  header.Skip(4 * 4);  // PostScript and WMF sections: not used
  const uint32_t tiffOffset = header.U32LE();
  const uint32_t tiffLength = header.U32LE();
  header.Skip(2);  // checksum, 0xFFFF when not computed; we do not rely on it

  if (tiffOffset == 0 || tiffLength == 0)
    header.Unsupported("the file has no TIFF preview.");
  // Both values are 32-bit, so the sum cannot overflow 64 bits.
  if (uint64_t(tiffOffset) + uint64_t(tiffLength) > size)
    header.Truncated("the TIFF preview lies beyond the end of the file.");
  return DecodeTiff(data + tiffOffset, tiffLength, bmp);
}

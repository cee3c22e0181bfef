// Demosaic row kernels: Malvar-He-Cutler 5 x 5 filters over an RGGB mosaic,
// white balance, and interleaved BGR output, one output row at a time. The
// scalar kernel is the reference; the AVX2 kernel gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codec::detail {

// White balance of the three channels, in the order B, G, R.
struct ColourGains {
    uint8_t lut[3][256];  // level -> clamp255(round(level * gain))
    uint32_t q12[3];      // gain x 4096, 0..65536
};
void buildColourGains(int32_t blueQ12, int32_t greenQ12, int32_t redQ12, ColourGains& out);

// The five mosaic rows around one output row, as 16-bit samples: rows[k][j]
// is the sample at region column j of mosaic row Y - 2 + k, readable for j in
// [-2, width + 2) (mirrored at the frame's edges by whoever filled them).
struct MosaicWindow {
    const int16_t* rows[5];
};

// Writes width BGR pixels of the output row to bgr. redRow: the row holds red
// sites (even frame row); firstColumnOdd: region column 0 is an odd frame column.
using DemosaicRowFn = void (*)(const MosaicWindow& window, int width, bool redRow,
                               bool firstColumnOdd, const ColourGains& gains, uint8_t* bgr);
void demosaicRowScalar(const MosaicWindow& window, int width, bool redRow, bool firstColumnOdd,
                       const ColourGains& gains, uint8_t* bgr);
void demosaicRowAvx2(const MosaicWindow& window, int width, bool redRow, bool firstColumnOdd,
                     const ColourGains& gains, uint8_t* bgr);

// The same window moved `columns` region columns to the right.
inline MosaicWindow shifted(const MosaicWindow& w, int columns) {
    return {{w.rows[0] + columns, w.rows[1] + columns, w.rows[2] + columns, w.rows[3] + columns,
             w.rows[4] + columns}};
}

}  // namespace codec::detail

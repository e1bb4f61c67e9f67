#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zolv::kel {

// Colour description written into the video caps, in GStreamer's numeric
// "range:matrix:transfer:primaries" form. Values without a GStreamer
// counterpart become 0 (unknown).
class cColorimetry {
public:
    cColorimetry(int32_t primaries, int32_t transfer, int32_t matrix, int32_t range);

    std::string toString() const;
    int32_t getPrimaries() const;
    int32_t getTransfer() const;
    int32_t getMatrix() const;
    int32_t getRange() const;

private:
    using Table = std::map<int32_t, int32_t>;
    static int32_t translate(const Table& table, int32_t value);

    int32_t primaries;
    int32_t transfer;
    int32_t matrix;
    int32_t range;
    Table primariesTable;
    Table transferTable;
    Table matrixTable;
    Table rangeTable;
};

} // namespace zolv::kel

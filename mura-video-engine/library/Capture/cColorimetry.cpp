/*
 * Translates colour numbers through one lookup table per component and joins them into the caps
 * text. The raw values are kept as given and translated on each read, so the getters and toString
 * agree.
 */
#include "Capture/cColorimetry.h"

namespace zolv::kel {

namespace {

void addIdentity(std::map<int32_t, int32_t>& table, int32_t first, int32_t last)
{
    for (int32_t v = first; v <= last; ++v)
        table[v] = v;
}

} // namespace

cColorimetry::cColorimetry(int32_t primariesValue, int32_t transferValue, int32_t matrixValue,
                           int32_t rangeValue)
    : primaries(primariesValue), transfer(transferValue), matrix(matrixValue), range(rangeValue)
{
    // The engine's numbers are GStreamer's, except primaries 9 (SMPTE ST 428),
    // which is not carried.
    addIdentity(primariesTable, 0, 8);
    // Starting again at 10 leaves 9 without an entry, so translate turns it into 0 while 8 and 10
    // pass unchanged.
    addIdentity(primariesTable, 10, 12);
    addIdentity(transferTable, 0, 16);
    addIdentity(matrixTable, 0, 6);
    addIdentity(rangeTable, 0, 2);
}

int32_t cColorimetry::translate(const Table& table, int32_t value)
{
    const auto it = table.find(value);
    return it == table.end() ? 0 : it->second;
}

// The order is the reverse of the constructor's: primaries 1, transfer 5, matrix 3, range 2 gives
// "2:3:5:1".
std::string cColorimetry::toString() const
{
    return std::to_string(getRange()) + ":" + std::to_string(getMatrix()) + ":" +
           std::to_string(getTransfer()) + ":" + std::to_string(getPrimaries());
}

int32_t cColorimetry::getPrimaries() const { return translate(primariesTable, primaries); }
int32_t cColorimetry::getTransfer() const { return translate(transferTable, transfer); }
int32_t cColorimetry::getMatrix() const { return translate(matrixTable, matrix); }
int32_t cColorimetry::getRange() const { return translate(rangeTable, range); }

} // namespace zolv::kel

#include "MuraTransmitterPlugin/WindowPreviews.h"

namespace kel::card {

// Until the engine can picture windows, the editor shows none: the previews
// list the playback alone.
std::vector<WindowPicture> ownWindowPictures()
{
    return {};
}

std::string windowPicture(int64_t)
{
    return {};
}

} // namespace kel::card

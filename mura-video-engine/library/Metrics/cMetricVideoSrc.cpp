/*
 * Derives picture size and frame rate from the caps currently set on the source pad.
 */
#include "Metrics/cMetricVideoSrc.h"

#include <gst/video/video.h>

namespace zolv::kel {

bool cMetricVideoSrc::update()
{
    cGstPtr<GstPad> src(gst_element_get_static_pad(getElement(), "src"));
    cGstPtr<GstCaps> caps(src ? gst_pad_get_current_caps(src.get()) : nullptr);
    GstVideoInfo info;
    // Before negotiation there are no caps, and the previous size and fraction stay.
    if (caps && gst_video_info_from_caps(&info, caps.get())) {
        width = GST_VIDEO_INFO_WIDTH(&info);
        height = GST_VIDEO_INFO_HEIGHT(&info);
        framerateNum = GST_VIDEO_INFO_FPS_N(&info);
        framerateDen = GST_VIDEO_INFO_FPS_D(&info);
    }
    // 30000/1001 gives about 29.97. A zero numerator, used for variable rates, leaves framerate as
    // it was, including a rate set by a derived probe.
    if (framerateNum != 0 && framerateDen != 0)
        framerate = static_cast<float>(framerateNum) / static_cast<float>(framerateDen);
    return true;
}

} // namespace zolv::kel

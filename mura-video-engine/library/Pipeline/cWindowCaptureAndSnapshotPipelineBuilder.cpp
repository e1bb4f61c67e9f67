/*
 * Supplies the stages of a window snapshot that come in empty: the window source, the JPEG
 * encoding and the application sink. A stage that is already set is kept, and each method returns
 * true.
 */
#include "Pipeline/cWindowCaptureAndSnapshotPipelineBuilder.h"

#include "Capture/cCaptureVideoWindowCaptureWinSrc.h"
#include "Encoding/cEncodingVideoJpegCfg.h"
#include "Streaming/cStreamingAppCfg.h"

namespace zolv::kel {

bool cWindowCaptureAndSnapshotPipelineBuilder::makeVideoCaptureSrc(std::shared_ptr<cCaptureVideoSrc>& source)
{
    if (!source) {
        auto window = std::make_shared<cCaptureVideoWindowCaptureWinSrc>(windowHandle);
        // Set while the pointer still has the concrete window type, before it becomes the general
        // source.
        window->setCaptureApi(option);
        source = std::move(window);
    }
    return true;
}

bool cWindowCaptureAndSnapshotPipelineBuilder::makeVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg>& encoding)
{
    if (!encoding)
        encoding = std::make_shared<cEncodingVideoJpegCfg>();
    return true;
}

bool cWindowCaptureAndSnapshotPipelineBuilder::makeStreamingCfg(std::shared_ptr<cStreamingCfg>& streaming)
{
    if (!streaming)
        streaming = std::make_shared<cStreamingAppCfg>();
    return true;
}

} // namespace zolv::kel

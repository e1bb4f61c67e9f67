#pragma once

#include "Capture/cCaptureVideoSrc.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zolv::kel {

// One top-level desktop window as the video source. Each platform names its
// own capture element; the text of each is kept apart so both can be
// checked anywhere. The capture passes only pictures taken while the window
// can be captured, and a window that has gone ends the stream with an error
// of the capture element.
class cCaptureVideoWindowCaptureWinSrc : public cCaptureVideoSrc
{
public:
    enum class ePlatform { windows, linuxHost };

    // Capture interfaces: Windows Graphics Capture, DXGI desktop
    // duplication, GDI; any other value counts as the first.
    static constexpr int32_t captureApiWgc = 0;
    static constexpr int32_t captureApiDxgi = 1;
    static constexpr int32_t captureApiGdi = 2;

    explicit cCaptureVideoWindowCaptureWinSrc(int64_t windowHandle);
    // The first window of any process whose title contains the text; the
    // handle is -1 when none does.
    explicit cCaptureVideoWindowCaptureWinSrc(const std::string& titleText);

    ~cCaptureVideoWindowCaptureWinSrc() override;
    // The capture element of the platform this engine is built for.
    std::string description() override;
    // A window is captured at its own rate.
    bool setFramerate(uint64_t num, uint64_t den) override;

    static std::string describeWindowCapture(
        ePlatform platform, int64_t windowHandle, int32_t captureApi, bool showCursor);

    bool setCaptureApi(int32_t api);
    int32_t getCaptureApi() const;
    bool setShowCursor(bool show);
    bool getShowCursor() const;
    // Capturing mouse clicks is not supported: refused.
    bool setCaptureMouseClicks(bool capture);
    bool getCaptureMouseClicks() const;
    bool setWindowHandle(int64_t handle);
    int64_t getWindowHandle() const;
    // The window's outer size read now (0 when it cannot be read), also kept.
    int32_t getWindowWidth();
    int32_t getWindowHeight();

private:
    int32_t captureApi = captureApiWgc;
    bool showCursor = false;
    bool captureMouseClicks = false;
    int64_t windowHandle;
    int32_t windowHeight = 0;
    int32_t windowWidth = 0;
};

std::shared_ptr<cCaptureVideoWindowCaptureWinSrc> createWindowCaptureSource(
    int64_t windowHandle, bool showCursor, int32_t captureApi);
std::shared_ptr<cCaptureVideoWindowCaptureWinSrc> createWindowCaptureSourceByTitle(
    const std::string& title, bool showCursor, int32_t captureApi);

} // namespace zolv::kel

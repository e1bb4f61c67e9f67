/*
 * Carries one sample of pipeline rates and its two times as a plain value that can be copied
 * freely. A writer fills it through the setters and a reader takes it through the getters; nothing
 * is computed or range-checked in between. A rate that was never set therefore still reads -1,
 * while an actual rate of 0 stays distinguishable from it.
 */
#pragma once

namespace zolv::kel {

// One per-second sample of a running pipeline's rates; -1 = not measured.
class cCaptureAndStreamingSampleStats {
public:
    cCaptureAndStreamingSampleStats() = default;
    cCaptureAndStreamingSampleStats(const cCaptureAndStreamingSampleStats&) = default;
    cCaptureAndStreamingSampleStats& operator=(const cCaptureAndStreamingSampleStats&) = default;
    virtual ~cCaptureAndStreamingSampleStats() = default;

    double getCaptureFramerate() const { return captureFramerate; }
    double getEncodingFramerate() const { return encodingFramerate; }
    double getEncodingBitrateKbps() const { return encodingBitrateKbps; }
    double getStreamingBitrateKbps() const { return streamingBitrateKbps; }
    double getStartTime() const { return startTime; }
    double getSampleTime() const { return sampleTime; }
    void setCaptureFramerate(double fps) { captureFramerate = fps; }
    void setEncodingFramerate(double fps) { encodingFramerate = fps; }
    void setEncodingBitrateKbps(double kbps) { encodingBitrateKbps = kbps; }
    void setStreamingBitrateKbps(double kbps) { streamingBitrateKbps = kbps; }
    void setStartTime(double seconds) { startTime = seconds; }
    void setSampleTime(double seconds) { sampleTime = seconds; }
    // Sets both times in one call so that a sample does not pair a new start with an old sample
    // time.
    void setTimes(double start, double sample)
    {
        startTime = start;
        sampleTime = sample;
    }

private:
    double captureFramerate = -1.0;
    double encodingFramerate = -1.0;
    double encodingBitrateKbps = -1.0;
    double streamingBitrateKbps = -1.0;
    // Unlike the rates, the times start at 0, so an unset time has no marker of its own.
    double startTime = 0;
    double sampleTime = 0;
};

} // namespace zolv::kel

/*
 * Holds independent on/off switches that decide which report sections are wanted. Setters change
 * one flag each, and anyOn() combines them so that a caller can tell whether there is anything to
 * produce. The flags are plain values without a lock, so sharing an instance between threads needs
 * outside synchronisation.
 */
#pragma once

namespace zolv::kel {

// Which sections the statistics reports produce; everything on by default.
class cStatsConfiguration {
public:
    virtual ~cStatsConfiguration() = default;

    bool getShowStatus() const { return showStatus; }
    bool getShowRunningTime() const { return showRunningTime; }
    bool getShowThirdSection() const { return showThirdSection; }
    bool getShowAudioCapture() const { return showAudioCapture; }
    bool getShowQueues() const { return showQueues; }
    bool getShowRate() const { return showRate; }
    bool getShowStreaming() const { return showStreaming; }
    void setShowStatus(bool on) { showStatus = on; }
    void setShowRunningTime(bool on) { showRunningTime = on; }
    void setShowThirdSection(bool on) { showThirdSection = on; }
    void setShowAudioCapture(bool on) { showAudioCapture = on; }
    void setShowQueues(bool on) { showQueues = on; }
    void setShowRate(bool on) { showRate = on; }
    void setShowStreaming(bool on) { showStreaming = on; }
    // True when at least one section is on.
    bool anyOn() const
    {
        // A new section flag has to be added here too; otherwise a configuration with only that
        // section on would count as entirely off.
        return showStatus || showRunningTime || showThirdSection || showAudioCapture || showQueues || showRate ||
               showStreaming;
    }

private:
    bool showStatus = true;
    bool showRunningTime = true;
    bool showThirdSection = true;
    bool showAudioCapture = true;
    bool showQueues = true;
    bool showRate = true;
    bool showStreaming = true;
};

} // namespace zolv::kel

#pragma once

// A card on the simulated editor host, with its web server kept off the
// editor's ports and its preferences and service pipe in a scratch folder.

#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

#include "Generic/GenericHostLog.h"
#include "Generic/GenericVideoBufferWrapper.h"
#include "SimHost.h"

#include "FreePort.h"
#include "ScratchDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

namespace kel::test {

class CardHost {
public:
    CardHost()
    {
        std::filesystem::create_directories(appData.path() / "com.vistrel.plus");
        ::setenv("APPDATA", appData.path().c_str(), 1);
        CVistrelTransmitterPlugin::SetWebServerBasePortForTests(static_cast<uint16_t>(freeTcpPort()));
    }

    std::unique_ptr<CVistrelTransmitterPlugin> makeCard()
    {
        auto card = std::make_unique<CVistrelTransmitterPlugin>(&errorLog, host.get());
        card->SetServicePipePath(appData.file("service_pipe"));
        return card;
    }
    std::string servicePipe() const { return appData.file("service_pipe"); }
    std::filesystem::path preferencesFile() const
    {
        return appData.path() / "com.vistrel.plus" / "AvidPreferences.json";
    }

    ScratchDir appData;
    ACFPtr<simhost::SimHostObject> host = simhost::make<simhost::SimHostObject>();
    ACFPtr<simhost::SimNotifySink> sink = simhost::make<simhost::SimNotifySink>();
    GenericErrorLog errorLog{nullptr};
};

// One played frame held by a wrapper, as the device control queues it.
class QueuedFrame {
public:
    QueuedFrame(int32_t width, int32_t height, uint8_t fill)
        : QueuedFrame(simhost::make<simhost::SimVideoBuffer>(width, height,
                                                             static_cast<uint32_t>((width + 47) / 48 * 128 * height)))
    {
        std::fill(buffer->bytes().begin(), buffer->bytes().end(), fill);
    }
    // A buffer the editor drew before (and may queue again).
    explicit QueuedFrame(ACFPtr<simhost::SimVideoBuffer> drawn) : buffer(std::move(drawn))
    {
        wrapper = new GenericVideoBufferWrapper();
        wrapper->TryClaim();
        wrapper->AttachHostBuffer(buffer.get());
        wrapper->Lock();
    }
    ~QueuedFrame() { wrapper->Release(); }
    QueuedFrame(const QueuedFrame&) = delete;
    QueuedFrame& operator=(const QueuedFrame&) = delete;

    ACFPtr<simhost::SimVideoBuffer> buffer;
    GenericVideoBufferWrapper* wrapper;
};

} // namespace kel::test

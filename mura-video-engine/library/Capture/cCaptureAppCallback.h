#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace zolv::kel {

// The appsrc's "need-data" and "enough-data" handlers an application-fed
// source hands to the pipeline, which connects them after parsing. The user
// data is never owned.
class cCaptureAppCallback {
public:
    using NeedDataHandler = void (*)(GstElement* appsrc, guint length, gpointer userData);
    using EnoughDataHandler = void (*)(GstElement* appsrc, gpointer userData);

    virtual ~cCaptureAppCallback() = default;

    // An empty handler removes it.
    bool setNeedDataCallback(NeedDataHandler handler, gpointer userData);
    bool setEnoughDataCallback(EnoughDataHandler handler, gpointer userData);
    NeedDataHandler getNeedDataCallback() const { return needData; }
    gpointer getNeedDataUserData() const { return needDataUserData; }
    EnoughDataHandler getEnoughDataCallback() const { return enoughData; }
    gpointer getEnoughDataUserData() const { return enoughDataUserData; }

protected:
    // The appsrc fragment both application sources render; caps, handlers
    // and time stamping are applied to the element after parsing.
    static std::string appSrcDescription(int32_t leakyType, uint64_t maxBuffers, uint64_t maxBytes);

private:
    NeedDataHandler needData = nullptr;
    gpointer needDataUserData = nullptr;
    EnoughDataHandler enoughData = nullptr;
    gpointer enoughDataUserData = nullptr;
};

} // namespace zolv::kel

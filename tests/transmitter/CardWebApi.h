/*
 * Gives tests an HTTP client for a live card. Construction makes a host and a card, then waits for
 * the port recorded in the host's preferences file, and requests go to that port. Request bodies
 * and decoded pictures pass through numbered scratch files, so a later one never overwrites an
 * earlier one.
 */
#pragma once

// A card on the simulated host driven through its real web API with curl.

#include "CardFixture.h"

#include "WebTestSupport.h"

#include "FfProbe.h"
#include "ScratchDir.h"

#include <glib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace kel::test {

class CardWebApi : public ::testing::Test {
protected:
    websrv_test::HttpReply get(const std::string& target) { return websrv_test::curl(port, target); }
    websrv_test::HttpReply post(const std::string& target, const std::string& body = "")
    {
        const std::string file = scratch.file("body-" + std::to_string(++bodies) + ".json");
        // The temporary stream closes at the end of this statement, so the body is complete on
        // disk before curl reads it.
        std::ofstream(file, std::ios::binary) << body;
        return websrv_test::curl(port, target, "-X POST --data-binary @" + file);
    }
    static std::string startBody(const std::string& url, const std::string& roomId = "r1", bool audio = true,
                                 int64_t windowId = 0)
    {
        return nlohmann::json{{"roomId", roomId}, {"url", url}, {"audioEnabled", audio}, {"windowId", windowId}}
            .dump();
    }
    static bool is(const websrv_test::HttpReply& reply, int code)
    {
        // The surrounding spaces make the code match as a whole field: 200 is found in "HTTP/1.1
        // 200 OK", 20 is not.
        return reply.statusLine.find(" " + std::to_string(code) + " ") != std::string::npos;
    }
    static bool says(const websrv_test::HttpReply& reply, const std::string& message)
    {
        // Dumping adds the JSON quotes and escapes, so a mere part of a longer string does not
        // match.
        return reply.body.find(nlohmann::json(message).dump()) != std::string::npos;
    }
    // ffprobe's view of the JPEG a preview carries as Base64; null when it
    // does not decode.
    nlohmann::json probeJpeg(const std::string& base64)
    {
        gsize length = 0;
        guchar* bytes = g_base64_decode(base64.c_str(), &length);
        const std::string file = scratch.file("preview-" + std::to_string(++pictures) + ".jpg");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes),
                                                    static_cast<std::streamsize>(length));
        g_free(bytes);
        const auto video = firstStream(ffprobe(file), "video");
        return video && (*video)["codec_name"] == "mjpeg" ? *video : nlohmann::json();
    }
    static uintmax_t sizeOf(const std::string& path)
    {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return ec ? 0 : size;
    }

    // Members initialise in this order: the card must exist before its port is awaited, and it is
    // destroyed before the host.
    CardHost host;
    std::unique_ptr<CVistrelTransmitterPlugin> card = host.makeCard();
    uint16_t port = websrv_test::waitForRecordedPort(host.preferencesFile());
    ScratchDir scratch;
    int bodies = 0;
    int pictures = 0;
};

} // namespace kel::test

// Stream addresses arrive from the web API's start request: every URL
// operation must stay inside the text, and no output may write a byte into
// its launch text that would end or bend a property value.
#include "Pipeline/LaunchText.h"
#include "Streaming/cStreamingCfgFactory.h"
#include "Streaming/cStreamingSrtCfg.h"
#include "Streaming/cUrlUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using zolv::kel::cUrlUtils;

namespace {

void requireLaunchSafeWords(const std::string& description)
{
    cUrlUtils::TokenList words;
    cUrlUtils::tokenize(description, words, " ");
    for (const std::string& word : words)
        if (!zolv::kel::isLaunchSafe(word))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);

    cUrlUtils::getSchemeSuffix(url);
    cUrlUtils::getUser(url);
    cUrlUtils::getPassword(url);
    cUrlUtils::getHost(url);
    cUrlUtils::getPortNumber(url);
    cUrlUtils::getPathDirectory(url);
    cUrlUtils::getQueryWithSeparator(url);
    cUrlUtils::removeQuery(url);
    cUrlUtils::getQueryList(url);
    cUrlUtils::getFilteredQuery(url);
    cUrlUtils::getEscapedUrl(url);
    cUrlUtils::addParameters(url, cUrlUtils::getQueryMap(url));
    std::string edited = url;
    cUrlUtils::setHost(edited, "h");
    cUrlUtils::setPort(edited, "1");
    cUrlUtils::setPath(edited, "p");
    cUrlUtils::escapeCharacter(edited, '"');

    const auto output = zolv::kel::cStreamingCfgFactory().create(url);
    requireLaunchSafeWords(output->description());
    requireLaunchSafeWords(output->audioLink());

    zolv::kel::cStreamingSrtCfg srt;
    if (srt.setUrl(url) && srt.getStreamId().empty())
        std::abort(); // accepted without a stream id
    if (!srt.description().empty() && !zolv::kel::isLaunchSafe(srt.getStreamId()))
        std::abort();
    return 0;
}

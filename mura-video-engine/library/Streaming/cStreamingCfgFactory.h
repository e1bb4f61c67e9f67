#pragma once

#include "Streaming/cStreamingCfg.h"

#include <memory>
#include <string>

namespace zolv::kel {

// Makes the output for a stream address, chosen by its lower-cased prefix.
class cStreamingCfgFactory
{
public:
    cStreamingCfgFactory();
    virtual ~cStreamingCfgFactory();

    // Always gives a configuration; one whose setUrl refused the address
    // comes back with an empty url.
    std::shared_ptr<cStreamingCfg> create(std::string url);
};

} // namespace zolv::kel

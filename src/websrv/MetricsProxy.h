#pragma once

#include <chrono>
#include <string>

// How long a metrics fetch may take in all: the command worker waits for it,
// and with it every later operation.
inline constexpr std::chrono::seconds metricsTimeLimit{3};

// GET /metrics from the local exporter on `port` (service text); its body,
// whatever the status, or nothing when the exporter cannot be reached, breaks
// the exchange, answers too much or too late.
std::string fetchExporterMetrics(const std::string& port,
    std::chrono::steady_clock::duration timeLimit = metricsTimeLimit);

#pragma once

#include <string>

#include "detect/detection.h"
#include "driver/settings.h"

namespace kelpforge::detect {

// The text of the detect report for one detection.
std::string detectReportText(const Detection& detection);

// The detect command: probes `source` and prints what it needs.
void detectReport(const driver::Settings& settings, const std::string& source);

}  // namespace kelpforge::detect

#pragma once

#include "edition/AppLanguage.h"

#include <cstdint>
#include <string>

// The figures of the telemetry strip as text; Russian units for Russian, English ones otherwise.
namespace orvant::TelemetryTexts {

// "0 FPS" without clients, else the rate rounded (halves away from zero) + " FPS".
std::string frameRate(std::int64_t clients, double fps);
// Zero without clients or at most 0.001 Mbps; kilobits below 1 Mbps; else one decimal in Mbps.
std::string bitrate(AppLanguage language, std::int64_t clients, double mbps);
// Zero at most 0.001 MB; KB below 1 MB; MB with one decimal below 1024 MB; else GB with two.
std::string dataSent(AppLanguage language, double megabytes);

} // namespace orvant::TelemetryTexts

#pragma once

#include "edition/LicensingEdition.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace orvant {

// One report of whether the server runs and has what it needs, for outside tools.
struct ServerHealthSnapshot {
    std::string generatedAt; // ISO 8601 in UTC, whole seconds
    std::int32_t processIdentifier = 0;
    bool running = false;
    std::string status;
    bool accessibilityGranted = false;
    bool screenRecordingGranted = false;
    bool nestedRemoteSession = false;
    bool physicalFallbackAllowed = false;
    std::string certificateFingerprint;
    std::string tlsKeyAccessStatus;

    // What decides whether a new report is written: every watched value, not the time or the fallback.
    std::string changeKey() const;
    // Pretty-printed JSON, the ten keys sorted.
    std::string encodeJSON() const;
};

// The current time in the report's form.
std::string healthReportTime();

// Writes reports into the application-support folder: "Server Health RU.json" or "Server Health
// Global.json", then "Server Health.json", each atomically and owner-only. Writes take turns, and a
// report older than one already written is dropped, so the files never go back to an older state.
// Failures are neither shown nor retried. Any thread.
class HealthReportWriter {
public:
    HealthReportWriter(std::filesystem::path folder, LicensingEdition edition);

    const std::filesystem::path& editionFile() const { return editionFile_; }
    const std::filesystem::path& commonFile() const { return commonFile_; }

    // `serial` orders the reports: the model numbers them as it makes them.
    void write(std::uint64_t serial, const std::string& json);

private:
    std::filesystem::path folder_;
    std::filesystem::path editionFile_;
    std::filesystem::path commonFile_;
    std::mutex writeLock_;
    std::uint64_t writtenSerial_ = 0;
};

} // namespace orvant

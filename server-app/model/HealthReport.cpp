/*
 * Turns a snapshot of the server's state into a change key and JSON text, and stores finished text
 * in two files. The writer takes text that is already encoded, so its lock covers only the serial
 * check and the file writes.
 */
#include "server-app/model/HealthReport.h"

#include "platform/system/OwnerOnlyFile.h"
#include "protocol/Bytes.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>

namespace orvant {

namespace {

std::string flag(bool value) {
    return value ? "true" : "false";
}

} // namespace

std::string ServerHealthSnapshot::changeKey() const {
    return flag(running) + "-" + status + "-" + flag(accessibilityGranted) + "-" + flag(screenRecordingGranted) +
        "-" + flag(nestedRemoteSession) + "-" + certificateFingerprint + "-" + tlsKeyAccessStatus;
}

std::string ServerHealthSnapshot::encodeJSON() const {
    // nlohmann::json keeps its members sorted by key.
    nlohmann::json json{
        {"generatedAt", generatedAt},
        {"processIdentifier", processIdentifier},
        {"running", running},
        {"status", status},
        {"accessibilityGranted", accessibilityGranted},
        {"screenRecordingGranted", screenRecordingGranted},
        {"nestedRemoteSession", nestedRemoteSession},
        {"physicalFallbackAllowed", physicalFallbackAllowed},
        {"certificateFingerprint", certificateFingerprint},
        {"tlsKeyAccessStatus", tlsKeyAccessStatus},
    };
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would
    // throw.
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string healthReportTime() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // gmtime_r fills this local struct instead of gmtime's shared static one, so concurrent
    // callers cannot overwrite each other's time.
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

HealthReportWriter::HealthReportWriter(std::filesystem::path folder, LicensingEdition edition)
    : folder_(std::move(folder))
    , editionFile_(folder_ / (edition == LicensingEdition::ru ? "Server Health RU.json" : "Server Health Global.json"))
    , commonFile_(folder_ / "Server Health.json") {}

void HealthReportWriter::write(std::uint64_t serial, const std::string& json) {
    std::lock_guard lock(writeLock_);
    // After serial 5, both 4 and 5 are dropped and 6 passes. The counter starts at 0, so numbering
    // must begin at 1.
    if (serial <= writtenSerial_) {
        return;
    }
    // Set before the writes, so a report that fails still uses up its serial.
    writtenSerial_ = serial;
    try {
        system::makeOwnerOnlyDirectory(folder_);
        system::writeOwnerOnlyFileAtomically(editionFile_, asBytes(json));
    } catch (const std::exception&) {
        // The common file is left alone when the edition file could not be written.
        return;
    }
    try {
        system::writeOwnerOnlyFileAtomically(commonFile_, asBytes(json));
    } catch (const std::exception&) {
    }
}

} // namespace orvant

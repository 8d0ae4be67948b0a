#pragma once

#include "platform/codec/EncoderBackend.h"

#include <map>
#include <mutex>

namespace orvant {

// Records what the encoder asks of a backend and answers as told; frames stay pending until the
// test completes them.
class FakeSession : public CompressionSession {
public:
    struct Frame {
        MediaTime presentationTimeStamp;
        MediaTime duration;
        std::optional<EncodeFrameOptions> options;
        EncodeOutputHandler handler;
    };

    // Keys refused with a status; for ProfileLevel the refused values.
    std::map<CompressionProperty, std::int32_t> refusedKeys;
    std::vector<std::string> refusedProfiles;
    std::int32_t prepareStatus = 0;
    std::int32_t encodeStatus = 0;
    std::map<CompressionProperty, PropertyValue> readable;

    std::vector<std::pair<CompressionProperty, PropertyValue>> properties;
    std::vector<Frame> frames;
    int completeCount = 0;
    int invalidateCount = 0;

    std::int32_t setProperty(CompressionProperty key, const PropertyValue& value) override {
        properties.emplace_back(key, value);
        if (const auto refused = refusedKeys.find(key); refused != refusedKeys.end()) {
            return refused->second;
        }
        if (key == CompressionProperty::profileLevel) {
            for (const auto& profile : refusedProfiles) {
                if (std::get<std::string>(value) == profile) {
                    return -12900;
                }
            }
        }
        return 0;
    }
    PropertyRead copyProperty(CompressionProperty key) override {
        if (const auto found = readable.find(key); found != readable.end()) {
            return {0, found->second};
        }
        return {-12900, std::nullopt};
    }
    std::int32_t prepareToEncodeFrames() override { return prepareStatus; }
    std::int32_t encodeFrame(const PixelBuffer&, MediaTime presentationTimeStamp, MediaTime duration,
                             const std::optional<EncodeFrameOptions>& options,
                             EncodeOutputHandler handler) override {
        if (encodeStatus != 0) {
            return encodeStatus;
        }
        frames.push_back({presentationTimeStamp, duration, options, std::move(handler)});
        return 0;
    }
    std::int32_t completeFrames(MediaTime) override {
        ++completeCount;
        return 0;
    }
    void invalidate() override { ++invalidateCount; }

    // Properties set, by key, the last value winning.
    std::optional<PropertyValue> property(CompressionProperty key) const {
        std::optional<PropertyValue> value;
        for (const auto& [name, set] : properties) {
            if (name == key) {
                value = set;
            }
        }
        return value;
    }
};

class FakeEncoderBackend : public EncoderBackend {
public:
    struct Answer {
        std::int32_t status = 0;
        std::shared_ptr<FakeSession> session; // null: no session
    };

    std::optional<std::vector<EncoderListEntry>> list = std::vector<EncoderListEntry>{};
    // One answer per attempt, in order; attempts past the end get a fresh session.
    std::vector<Answer> answers;
    std::vector<std::optional<EncoderSpecification>> attempts;
    std::vector<SourceImageAttributes> attributes;
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
    std::vector<std::shared_ptr<FakeSession>> created; // sessions made past the scripted answers

    std::optional<std::vector<EncoderListEntry>> encoderList() override { return list; }
    SessionCreation createSession(std::int32_t width, std::int32_t height, std::string_view,
                                  const std::optional<EncoderSpecification>& specification,
                                  const SourceImageAttributes& sourceImageAttributes) override {
        attempts.push_back(specification);
        attributes.push_back(sourceImageAttributes);
        sizes.emplace_back(width, height);
        if (attempts.size() <= answers.size()) {
            const Answer& answer = answers[attempts.size() - 1];
            return {answer.status, answer.session};
        }
        created.push_back(std::make_shared<FakeSession>());
        return {0, created.back()};
    }
};

} // namespace orvant

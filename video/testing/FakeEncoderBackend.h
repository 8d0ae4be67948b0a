#pragma once

#include "platform/codec/EncoderBackend.h"

#include <vector>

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

    std::optional<CodecError> encodeError;
    // What report() answers; none: the report cannot be read.
    std::optional<Report> reported;

    std::vector<Frame> frames;
    std::vector<EncoderRate> rates;
    int completeCount = 0;
    int invalidateCount = 0;

    std::optional<CodecError> encodeFrame(const PixelBuffer&, MediaTime presentationTimeStamp, MediaTime duration,
                                          const std::optional<EncodeFrameOptions>& options,
                                          EncodeOutputHandler handler) override {
        if (encodeError) {
            return encodeError;
        }
        frames.push_back({presentationTimeStamp, duration, options, std::move(handler)});
        return std::nullopt;
    }
    std::optional<CodecError> setRate(const EncoderRate& rate) override {
        rates.push_back(rate);
        return std::nullopt;
    }
    std::optional<Report> report() override { return reported; }
    void completeFrames() override { ++completeCount; }
    void invalidate() override { ++invalidateCount; }
};

class FakeEncoderBackend : public EncoderBackend {
public:
    // A session, or the error in its place.
    struct Answer {
        std::shared_ptr<FakeSession> session;
        std::optional<CodecError> error;
    };

    std::optional<std::vector<EncoderListEntry>> list = std::vector<EncoderListEntry>{};
    // One answer per attempt, in order; attempts past the end get a fresh session.
    std::vector<Answer> answers;
    std::vector<std::optional<EncoderSpecification>> attempts;
    std::vector<EncoderSettings> settings;
    std::vector<std::shared_ptr<FakeSession>> created; // sessions made past the scripted answers

    std::optional<std::vector<EncoderListEntry>> encoderList() override { return list; }
    SessionCreation createSession(const EncoderSettings& sessionSettings, std::string_view,
                                  const std::optional<EncoderSpecification>& specification) override {
        attempts.push_back(specification);
        settings.push_back(sessionSettings);
        if (attempts.size() <= answers.size()) {
            const Answer& answer = answers[attempts.size() - 1];
            return {answer.session, answer.session ? std::nullopt : answer.error};
        }
        created.push_back(std::make_shared<FakeSession>());
        return {created.back(), std::nullopt};
    }
};

} // namespace orvant

#pragma once

#include "protocol/Bytes.h"

#include <stdexcept>
#include <string_view>

// What every folder's fuzz targets share. A target's body takes untrusted bytes; the errors its parser
// reports for bad input are expected outcomes, anything else that escapes (or a broken oracle, raised as
// std::logic_error by `require`) is a finding. Each folder lists its targets in one table; the libFuzzer
// executables (fuzz/FuzzMain.cpp) and the folder's seed-corpus replay test (SeedCorpusReplay.h) run them.
namespace orvant::fuzz {

struct Target {
    std::string_view name; // also the name of its seed corpus folder, fuzz/corpus/<name>
    void (*run)(ByteView);
};

inline void require(bool condition, const char* what) {
    if (!condition) {
        throw std::logic_error(what);
    }
}

} // namespace orvant::fuzz

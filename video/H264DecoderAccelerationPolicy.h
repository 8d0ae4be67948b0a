/*
 * Chooses between requiring, preferring and ruling out hardware decoding.
 */
#pragma once

namespace orvant {

enum class H264DecoderAccelerationPolicy { hardwareRequired, hardwarePreferred, softwareOnly };

} // namespace orvant

/*
 * Supplies an empty function for every dock operation.
 */
#include "platform/input/DockFunctions.h"

namespace orvant::input {

DockFunctions DockFunctions::load() {
    return {};
}

} // namespace orvant::input

/*
 * Turns pointer moves into auto-hide switches, with isTemporarilyRevealed_ as the link between
 * them: a reveal sets it, and only while it is set may a later move, cleanup() or the destructor
 * switch auto-hide back on. The wide gap between the two distances keeps a pointer wavering near
 * the edge from toggling the dock on every move.
 */
#include "OrvantInput/DockAutoRevealManager.h"

namespace orvant {
namespace {

constexpr double revealDistance = 2;
constexpr double restoreDistance = 85;

enum class DockEdge { left, right, bottom };

DockEdge edgeOf(std::int32_t orientation) {
    switch (orientation) {
    case 1:
        return DockEdge::left;
    case 3:
        return DockEdge::right;
    default:
        return DockEdge::bottom;
    }
}

} // namespace

DockAutoRevealManager::DockAutoRevealManager(input::DockFunctions functions)
    : functions_(std::move(functions)) {}

DockAutoRevealManager::~DockAutoRevealManager() {
    cleanup();
}

void DockAutoRevealManager::onPointerMove(InputPoint location, const InputRect& bounds) {
    if (!functions_.setAutoHideEnabled || !functions_.getAutoHideEnabled) {
        return;
    }
    // The dock functions are called under the lock on purpose: a clean-up from another thread must not
    // interleave with a reveal.
    std::lock_guard guard(lock_);
    // Without an orientation function this 2 reaches the default branch of edgeOf, so the dock
    // counts as being at the bottom.
    std::int32_t orientation = 2;
    std::int32_t pinning = 0;
    if (functions_.getOrientationAndPinning) {
        functions_.getOrientationAndPinning(&orientation, &pinning);
    }
    const DockEdge edge = edgeOf(orientation);
    if (isTemporarilyRevealed_) {
        // Strict comparisons: with a bottom dock and bounds ending at y 1080, a pointer at 995
        // still keeps the dock shown and 994 restores auto-hide.
        const bool away = (edge == DockEdge::left && location.x > bounds.minX() + restoreDistance) ||
                          (edge == DockEdge::right && location.x < bounds.maxX() - restoreDistance) ||
                          (edge == DockEdge::bottom && location.y < bounds.maxY() - restoreDistance);
        if (away) {
            isTemporarilyRevealed_ = false;
            functions_.setAutoHideEnabled(true);
        }
    } else if (functions_.getAutoHideEnabled()) {
        // Reached only when auto-hide is on. A dock the user keeps visible never sets the flag, so
        // nothing later switches its auto-hide on.
        const bool atEdge = (edge == DockEdge::left && location.x <= bounds.minX() + revealDistance) ||
                            (edge == DockEdge::right && location.x >= bounds.maxX() - revealDistance) ||
                            (edge == DockEdge::bottom && location.y >= bounds.maxY() - revealDistance);
        if (atEdge) {
            isTemporarilyRevealed_ = true;
            functions_.setAutoHideEnabled(false);
        }
    }
}

void DockAutoRevealManager::cleanup() {
    if (!functions_.setAutoHideEnabled) {
        return;
    }
    std::lock_guard guard(lock_);
    // Clearing the flag makes a repeated call, or the destructor after an explicit cleanup, do
    // nothing.
    if (isTemporarilyRevealed_) {
        functions_.setAutoHideEnabled(true);
        isTemporarilyRevealed_ = false;
    }
}

} // namespace orvant

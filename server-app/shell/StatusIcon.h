#pragma once

#include "edition/LicensingEdition.h"

#include <QPixmap>

namespace orvant {

// The tray item's picture, 26 by 18 (at `scale` pixels per unit): the edition's symbol (a display for ru,
// a globe for global), its badge and letters, and a status dot, green while running and grey otherwise.
// On a dark panel the symbol is white and the dot outlined in black; on a light one dark grey and white.
QPixmap drawStatusIcon(LicensingEdition edition, bool running, bool darkPanel, qreal scale);

} // namespace orvant

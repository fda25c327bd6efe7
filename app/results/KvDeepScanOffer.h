#pragma once

// The offer of a deep scan after a quick scan: how often it has been shown,
// kept in the user's copy of the private settings, and where it points.

#include <QJsonValue>

#include "MAAttachedGeometry.h"

namespace DeepScanOffer {

// The offer is shown after the first this many quick scans.
inline constexpr int kTimesShown = 2;
// Closes by itself this long after it was shown.
inline constexpr int kCloseAfterMs = 8000;

// The times the offer was shown, as "IsFristTime" holds it: the number at the
// start of a text or a number itself; anything else counts 0.
int TimesShown(const QJsonValue& stored);

// True when the offer is to be shown now, and then counts it; a count that
// cannot be written is not reported.
bool TakeTurn();

// The bubble lies inside the window above the Deep Scan button, this far from
// it, reaching leftwards from the button's middle: one line high, between the
// menus in the title bar and the buttons of the strip of controls, it covers
// no menu, no button (the Recover button lies left of the Deep Scan button),
// no row of the files and none of their check boxes, and it goes with the
// button when the window moves or is resized.
inline constexpr int kSide = MAAttached::kAboveLeftward;
inline constexpr double kDistance = 6.0;

}  // namespace DeepScanOffer

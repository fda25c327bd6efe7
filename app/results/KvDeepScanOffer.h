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

// The bubble lies above the Deep Scan button, this far from it, reaching
// leftwards from the button's middle: over the title bar and the top of the
// strip of controls, it covers no button (the Recover button lies left of
// the Deep Scan button), no row of the files and none of their check boxes.
inline constexpr int kSide = MAAttached::kAboveLeftward;
inline constexpr double kDistance = 6.0;

}  // namespace DeepScanOffer

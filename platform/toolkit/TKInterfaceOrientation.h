/*
 * Gives orientations, status bar styles and size classes fixed numeric values, and bundles a
 * screen's traits into one comparable value. Each orientation's number doubles as its bit position
 * in the mask type, so the two enums must change together.
 */
#pragma once

#include <cstdint>

enum TKInterfaceOrientation : int64_t {
    TKInterfaceOrientationUnknown = 0,
    TKInterfaceOrientationPortrait = 1,
    TKInterfaceOrientationPortraitUpsideDown = 2,
    TKInterfaceOrientationLandscapeRight = 3,
    TKInterfaceOrientationLandscapeLeft = 4,
};

enum TKInterfaceOrientationMask : uint64_t {
    // Portrait is 1 << 1 = 2 and landscape right 1 << 3 = 8. To test an orientation, shift 1 by it
    // and AND with the mask; unknown gives bit 0, which no mask here contains.
    TKInterfaceOrientationMaskPortrait = 1 << TKInterfaceOrientationPortrait,
    TKInterfaceOrientationMaskPortraitUpsideDown = 1 << TKInterfaceOrientationPortraitUpsideDown,
    TKInterfaceOrientationMaskLandscapeRight = 1 << TKInterfaceOrientationLandscapeRight,
    TKInterfaceOrientationMaskLandscapeLeft = 1 << TKInterfaceOrientationLandscapeLeft,
    TKInterfaceOrientationMaskLandscape
    = TKInterfaceOrientationMaskLandscapeLeft | TKInterfaceOrientationMaskLandscapeRight,
    TKInterfaceOrientationMaskAllButUpsideDown
    = TKInterfaceOrientationMaskPortrait | TKInterfaceOrientationMaskLandscape,
    TKInterfaceOrientationMaskAll
    = TKInterfaceOrientationMaskAllButUpsideDown | TKInterfaceOrientationMaskPortraitUpsideDown,
};

// Unknown is neither landscape nor portrait, so a false result here does not imply portrait.
inline bool TKInterfaceOrientationIsLandscape(TKInterfaceOrientation o)
{
    return o == TKInterfaceOrientationLandscapeLeft || o == TKInterfaceOrientationLandscapeRight;
}
inline bool TKInterfaceOrientationIsPortrait(TKInterfaceOrientation o)
{
    return o == TKInterfaceOrientationPortrait || o == TKInterfaceOrientationPortraitUpsideDown;
}

enum TKStatusBarStyle : int64_t {
    TKStatusBarStyleDefault = 0,
    TKStatusBarStyleLightContent = 1,
};

enum TKUserInterfaceSizeClass : int64_t {
    TKUserInterfaceSizeClassUnspecified = 0,
    TKUserInterfaceSizeClassCompact = 1,
    TKUserInterfaceSizeClassRegular = 2,
};

// What a view controller's environment looks like.
enum TKForceTouchCapability : int64_t {
    TKForceTouchCapabilityUnknown = 0,
    TKForceTouchCapabilityUnavailable = 1,
    TKForceTouchCapabilityAvailable = 2,
};

// A default-built value describes a compact width and regular height at scale 2.
struct TKTraitCollection {
    TKUserInterfaceSizeClass horizontalSizeClass = TKUserInterfaceSizeClassCompact;
    TKUserInterfaceSizeClass verticalSizeClass = TKUserInterfaceSizeClassRegular;
    double displayScale = 2.0;
    double contentSizeScale = 1.0;
    // Whether the screen tells firm presses (TKPreviewing.h); the driver can press firmly.
    TKForceTouchCapability forceTouchCapability = TKForceTouchCapabilityAvailable;
    // Compares every field, the doubles exactly, so a field added later joins the comparison by
    // itself.
    friend bool operator==(const TKTraitCollection&, const TKTraitCollection&) = default;
};

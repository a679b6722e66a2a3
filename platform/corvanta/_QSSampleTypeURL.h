#pragma once

#include "BSURL.h"
#include "QSObjectType.h"

#include <string>

// The health application's own URL scheme ("x-vornik-health").
extern const std::string _QSHealthAppURLScheme;

// "x-vornik-health://samples/<type identifier>" (or "x-vornik-health:<type identifier>")
// names a sample type; nullptr for anything else.
[[nodiscard]] QSSampleTypeRef _QSSampleTypeFromURL(const BSURL& url);

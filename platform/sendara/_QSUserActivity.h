#pragma once

#include "QSObjectType.h"

#include <memory>
#include <string>

class TKUserActivity;

// Activity type of every user activity the health application makes.
extern const std::string _QSHealthAppActivityType;
// User-info key of an activity that names a data type by its type code.
extern const std::string _QSSampleTypeActivityKey;

// The activity that opens a data type: the application's type, {_QSSampleTypeActivityKey: code}
// (no user info without a type).
[[nodiscard]] std::shared_ptr<TKUserActivity> _QSCreateActivityForSampleType(const QSSampleTypeRef& sampleType);

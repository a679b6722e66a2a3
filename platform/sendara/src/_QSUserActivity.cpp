/*
 * Builds a user activity of one fixed type whose user info carries the sample type's code; for a
 * null sample type no user info is set.
 */
#include "_QSUserActivity.h"

#include "BSValue.h"
#include "TKUserActivity.h"

const std::string _QSHealthAppActivityType = "com.vornik.health.activity";
const std::string _QSSampleTypeActivityKey = "QSSampleTypeActivityKey";

std::shared_ptr<TKUserActivity> _QSCreateActivityForSampleType(const QSSampleTypeRef& sampleType)
{
    auto activity = std::make_shared<TKUserActivity>(_QSHealthAppActivityType);
    if (sampleType) {
        activity->setUserInfo(BSValue::dictionary({{_QSSampleTypeActivityKey, BSValue(sampleType->code())}}));
    }
    return activity;
}

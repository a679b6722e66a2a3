/*
 * Hands out one shared device object, made on first use, whose orientation is read from the
 * application on every call.
 */
#include "TKDevice.h"

#include "BSNoDestructor.h"
#include "TKApplication.h"

std::shared_ptr<TKDevice> TKDevice::currentDevice()
{
    static const BSNoDestructor<std::shared_ptr<TKDevice>> device(std::make_shared<TKDevice>());
    return *device;
}

TKInterfaceOrientation TKDevice::orientation() const { return TKApplication::sharedApplication()->deviceOrientation(); }

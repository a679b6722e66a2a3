#include "TKDevice.h"

#include "TKApplication.h"

std::shared_ptr<TKDevice> TKDevice::currentDevice()
{
    static auto device = std::make_shared<TKDevice>();
    return device;
}

TKInterfaceOrientation TKDevice::orientation() const { return TKApplication::sharedApplication()->statusBarOrientation(); }

#include "TKResponder.h"

namespace {
// The first responder is the object that takes typed text; only one at a time, main thread.
TKResponder* gFirstResponder = nullptr;
} // namespace

TKResponder::~TKResponder()
{
    if (gFirstResponder == this) gFirstResponder = nullptr;
}

bool TKResponder::becomeFirstResponder()
{
    if (!canBecomeFirstResponder()) return false;
    if (gFirstResponder && gFirstResponder != this) gFirstResponder->resignFirstResponder();
    gFirstResponder = this;
    return true;
}

bool TKResponder::resignFirstResponder()
{
    if (gFirstResponder == this) gFirstResponder = nullptr;
    return true;
}

bool TKResponder::isFirstResponder() const { return gFirstResponder == this; }

TKResponder* TKResponderFirst() { return gFirstResponder; }

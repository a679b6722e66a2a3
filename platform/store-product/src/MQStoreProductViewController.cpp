/*
 * Looks up one store item and shows it in a sheet with an install and a done button. Loading
 * stores the identifier, asks the store service, and passes the first record to _showRecord on the
 * main queue, which fills the text fields and calls _refresh. The view may load before or after
 * the record arrives, since viewDidLoad also ends in _refresh. Callbacks hold the controller
 * weakly, so it can go away while a lookup is running.
 */
#include "MQStoreProductViewController.h"

#include "BSURL.h"
#include "DQQueue.h"
#include "QSApplicationRegistry.h"
#include "SVStoreLookup.h"
#include "TKApplication.h"
#include "TKButton.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"

#include <algorithm>

void MQStoreProductViewController::setShowsStoreButton(bool shows)
{
    _showsStoreButton = shows;
    if (_doneButton) _doneButton->setHidden(false);
}

void MQStoreProductViewController::loadProductWithParameters(const BSValue& parameters, Completion completionBlock)
{
    _itemIdentifier = SVStoreItemIdentifierValue(parameters.get(MQStoreProductParameterITunesItemIdentifier));
    // Holds only the completion, not the controller, so the caller is still answered when the
    // sheet is gone. Even the early failure below is queued rather than called directly.
    auto finish = [completionBlock](bool loaded, const BSErrorRef& error) {
        if (completionBlock)
            DQQueue::main()->async([completionBlock, loaded, error] { completionBlock(loaded, error); });
    };
    if (!_itemIdentifier) {
        finish(false, BSError::withDescription(MQStoreProductErrorDomain, 1, "no store item identifier"));
        return;
    }
    auto request = std::make_shared<SVStoreLookupRequest>();
    request->setRequestParameters(
        BSValue::dictionary({{SVStoreLookupParameterItemIdentifiers, BSValue(std::to_string(*_itemIdentifier))}}));
    std::weak_ptr<MQStoreProductViewController> weak
        = std::static_pointer_cast<MQStoreProductViewController>(shared_from_this());
    request->startWithResponseHandler(
        [weak, finish](const std::optional<SVStoreLookupResponse>& response, const BSErrorRef& error) {
            std::optional<BSValue> record;
            // Copied out of the response, because the queued block runs after this handler may
            // have returned and the reference may no longer be valid.
            if (response && !response->items.empty()) record = response->items.front().lookupDictionary;
            // Queued ahead of the completion, so that the name and summary are in place by the
            // time the caller hears of success.
            DQQueue::main()->async([weak, record] {
                if (auto self = weak.lock(); self && record) self->_showRecord(*record);
            });
            // Callers should test loaded rather than error: a response without items passes on
            // whatever error came with it, which may be null.
            finish(bool(record), record ? nullptr : error);
        });
}

void MQStoreProductViewController::_showRecord(const BSValue& record)
{
    _name = record.get(SVStoreLookupPropertyDisplayName).stringValue();
    _summary = record.get("description").stringValue();
    _bundleIdentifier = record.get(SVStoreLookupPropertyBundleIdentifier).stringValue();
    // The registry's bundle, where the app has one, knows its own name, summary and icon.
    if (auto bundle = QSApplicationBundleLocation(_bundleIdentifier)) {
        // Each value replaces the store's only when the bundle has it. A bundle with a display
        // name but no MQStoreSummary shows its own name above the store's summary.
        if (auto name = QSApplicationBundleInfoString(*bundle, "CFBundleDisplayName")) _name = *name;
        if (auto summary = QSApplicationBundleInfoString(*bundle, "MQStoreSummary")) _summary = *summary;
        if (_icon) _icon->setImage(TKImage::imageWithContentsOfFile(*bundle / "icon.png"));
    }
    _refresh();
}

void MQStoreProductViewController::loadView()
{
    TKViewController::loadView();
    view()->setBackgroundColor(TKColor::whiteColor());
}

void MQStoreProductViewController::viewDidLoad()
{
    TKViewController::viewDidLoad();
    auto root = view();
    // Frames are worked out once from the width at load time. At 320 points the name label is 320
    // - 136 = 184 wide and ends at 300, the summary is 280 wide, and the done button runs from 240
    // to 304.
    _icon = std::make_shared<TKImageView>(TKRect{{20, 80}, {80, 80}});
    _icon->layer().setCornerRadius(16);
    // Without clipping, the icon's image would show square corners over the rounded layer.
    _icon->setClipsToBounds(true);
    _icon->setBackgroundColor(TKColor::colorWithWhite(0.93, 1));
    _nameLabel = std::make_shared<TKLabel>(TKRect{{116, 84}, {root->bounds().size.width - 136, 44}});
    _nameLabel->setFont(TKFont::boldSystemFontOfSize(20));
    _nameLabel->setNumberOfLines(2);
    _summaryLabel = std::make_shared<TKLabel>(TKRect{{20, 180}, {root->bounds().size.width - 40, 200}});
    _summaryLabel->setFont(TKFont::preferredFontForTextStyle(TKFontTextStyleBody));
    _summaryLabel->setNumberOfLines(0);
    _installButton = std::make_shared<TKButton>(TKButtonTypeSystem, TKRect{{116, 130}, {100, 30}});
    _installButton->setTitle("Install");
    // The controller owns the buttons and the buttons own their actions, so a strong capture would
    // form a cycle and keep the sheet alive.
    std::weak_ptr<MQStoreProductViewController> weak
        = std::static_pointer_cast<MQStoreProductViewController>(shared_from_this());
    _installButton->addAction(
        [weak](const auto&) {
            if (auto self = weak.lock()) self->_installTapped();
        },
        TKControlEventTouchUpInside);
    _doneButton
        = std::make_shared<TKButton>(TKButtonTypeSystem, TKRect{{root->bounds().size.width - 80, 30}, {64, 30}});
    _doneButton->setTitle("Done");
    _doneButton->addAction(
        [weak](const auto&) {
            if (auto self = weak.lock()) self->_doneTapped();
        },
        TKControlEventTouchUpInside);
    for (const auto& subview :
        std::initializer_list<std::shared_ptr<TKView>>{_icon, _nameLabel, _summaryLabel, _installButton, _doneButton}) {
        root->addSubview(subview);
    }
    // Shows a record that arrived before the view existed: _showRecord kept its strings, but its
    // own _refresh returned early.
    _refresh();
}

void MQStoreProductViewController::_refresh()
{
    // The name label stands for all the views used here, since viewDidLoad creates them together
    // before it calls _refresh.
    if (!_nameLabel) return;
    _nameLabel->setText(_name);
    _summaryLabel->setText(_summary);
    _installButton->setHidden(!_itemIdentifier);
}

void MQStoreProductViewController::_installTapped()
{
    if (!_itemIdentifier) return;
    if (auto url = BSURL::URLWithString("x-marquel://install/" + std::to_string(*_itemIdentifier))) {
        TKApplication::sharedApplication()->openURL(*url, BSValue::dictionary());
    }
}

void MQStoreProductViewController::_doneTapped()
{
    // The delegate is held weakly, so once it is gone a tap does nothing; the sheet does not
    // dismiss itself.
    if (auto delegate = _delegate.lock()) delegate->productViewControllerDidFinish(*this);
}

/*
 * Shows one store product: name, a line with genre and price, and a description. Loading a product
 * and loading the view may happen in either order. The lookup stores the matching dictionary in
 * _product and refreshes the labels if they exist, while loadView fills them from whatever is
 * stored by then. Lookup answers arrive on a background queue and are moved to the main queue
 * before the controller is touched. Done only informs the delegate.
 */
#include "SVStoreProductViewController.h"

#include "DQQueue.h"
#include "SVStoreLookup.h"
#include "TKButton.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKLabel.h"

#include <algorithm>

SVStoreProductViewController::SVStoreProductViewController() = default;

void SVStoreProductViewController::loadView()
{
    TKViewController::loadView();
    view()->setBackgroundColor(TKColor::systemBackgroundColor());
    // The controller owns the button and the button keeps its action, so a strong reference here
    // would form a cycle and neither would be freed.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _doneButton = TKButton::buttonWithType(TKButtonTypeSystem);
    _doneButton->setTitle("Done");
    _doneButton->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            if (auto self = std::static_pointer_cast<SVStoreProductViewController>(weakSelf.lock())) self->_done();
        },
        TKControlEventTouchUpInside);
    view()->addSubview(_doneButton);
    _storeButton = TKButton::buttonWithType(TKButtonTypeSystem);
    _storeButton->setTitle("View in Store");
    view()->addSubview(_storeButton);
    auto label = [this](TKFontRef font, TKColorRef color) {
        auto made = std::make_shared<TKLabel>();
        made->setFont(std::move(font));
        made->setTextColor(std::move(color));
        // Zero lines means no limit, so long names and descriptions wrap; the layout then asks
        // each label for its height.
        made->setNumberOfLines(0);
        view()->addSubview(made);
        return made;
    };
    _nameLabel = label(TKFont::boldSystemFontOfSize(22), TKColor::labelColor());
    _detailLabel = label(TKFont::systemFontOfSize(15), TKColor::secondaryLabelColor());
    _descriptionLabel = label(TKFont::systemFontOfSize(15), TKColor::labelColor());
    // The product may have been found before the view was loaded, so the labels are filled right
    // away.
    _showProduct();
}

void SVStoreProductViewController::viewDidLayoutSubviews()
{
    TKViewController::viewDidLayoutSubviews();
    const double width = view()->bounds().size.width;
    // Leaves a margin of 16 on the right: at a width of 320 the button runs from 240 to 304. The
    // clamps keep positions and widths from going negative in very narrow views.
    _doneButton->setFrame({{std::max(0.0, width - 80), 28}, {64, 32}});
    double y = 76;
    // Stacks the labels downwards, each starting 10 below the one before. A first label 27 high
    // puts the second at 76 + 27 + 10 = 113.
    for (const auto& label : {_nameLabel, _detailLabel, _descriptionLabel}) {
        const TKSize size = label->sizeThatFits({std::max(0.0, width - 40), 0});
        label->setFrame({{20, y}, {std::max(0.0, width - 40), size.height}});
        y += size.height + 10;
    }
    _storeButton->setHidden(!_showsStoreButton);
    _storeButton->setFrame({{20, y + 6}, {160, 36}});
}

// The completion runs on the main queue. If an answer arrived without the wanted item, loaded is
// false and the error is null, so callers must not take a null error for success.
void SVStoreProductViewController::loadProductWithParameters(const BSValue& parameters,
    std::function<void(bool loaded, const BSErrorRef& error)> completion)
{
    // Parameters that are not a dictionary, or an "id" that is not a number, leave the identifier
    // empty, and then no item can match below.
    auto identifier = SVStoreItemIdentifierValue(parameters.isDictionary() ? parameters.get("id") : BSValue::null());
    auto request = std::make_shared<SVStoreLookupRequest>();
    BSValue query = BSValue::dictionary();
    query.set(SVStoreLookupParameterItemIdentifiers, BSValue(identifier ? std::to_string(*identifier) : std::string()));
    request->setRequestParameters(query);
    // Held weakly so that a lookup still under way does not keep a closed controller alive.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    request->startWithResponseHandler([weakSelf, identifier, completion = std::move(completion)](const std::optional<SVStoreLookupResponse>& response,
                                          const BSErrorRef& error) {
        DQQueue::main()->async([weakSelf, identifier, response, error, completion] {
            auto self = std::static_pointer_cast<SVStoreProductViewController>(weakSelf.lock());
            if (!self) return;
            bool found = false;
            if (response) {
                for (const auto& item : response->items) {
                    // Only an item with the requested identifier is taken, not simply the first
                    // one returned. If none matches, a product loaded earlier stays in place.
                    if (identifier && item.storeItemIdentifier == *identifier) {
                        self->_product = item.lookupDictionary;
                        found = true;
                    }
                }
            }
            // Avoids touching the view before it exists; loadView shows the stored product later.
            if (self->isViewLoaded()) self->_showProduct();
            if (completion) completion(found, error);
        });
    });
}

void SVStoreProductViewController::_showProduct()
{
    // The labels are made in loadView, so before that there is nothing to fill.
    if (!_nameLabel) return;
    if (!_product) {
        _nameLabel->setText("Loading…");
        _detailLabel->setText("");
        _descriptionLabel->setText("");
    } else {
        _nameLabel->setText(_product->get(SVStoreLookupPropertyDisplayName).stringValue());
        std::string detail;
        const BSValue& genres = _product->get(SVStoreLookupPropertyGenreNames);
        if (genres.isArray() && !genres.requireArray().empty()) detail = genres.requireArray().front().stringValue();
        const BSValue& offers = _product->get(SVStoreLookupPropertyOffers);
        if (offers.isArray() && !offers.requireArray().empty()) {
            const std::string price = offers.requireArray().front().get("price").stringValue();
            // The separator appears only between two parts: "Games" and "$2" give "Games · $2", a
            // price alone gives "$2".
            if (!price.empty()) detail += (detail.empty() ? "" : " · ") + price;
        }
        _detailLabel->setText(detail);
        _descriptionLabel->setText(_product->get("description").stringValue());
    }
    // The new texts change the label heights, and with them the position of everything below.
    view()->setNeedsLayout();
}

void SVStoreProductViewController::_done()
{
    // The delegate is held weakly and may be gone, in which case the tap does nothing. The
    // controller does not dismiss itself here.
    if (auto delegate = _delegate.lock()) delegate->productViewControllerDidFinish(*this);
}

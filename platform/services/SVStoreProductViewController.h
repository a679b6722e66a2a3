#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "TKViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class SVStoreProductViewController;
class TKButton;
class TKLabel;

class SVStoreProductViewControllerDelegate {
public:
    virtual ~SVStoreProductViewControllerDelegate() = default;
    // The person tapped Done; the presenter dismisses the sheet.
    virtual void productViewControllerDidFinish(SVStoreProductViewController& controller) = 0;
};

// The store page of one app, presented modally: its name, genre, price and description, looked
// up through the store lookup service by store item identifier, with a Done button and,
// unless hidden, the store button.
class SVStoreProductViewController : public TKViewController {
public:
    SVStoreProductViewController();

    void setDelegate(const std::shared_ptr<SVStoreProductViewControllerDelegate>& delegate) { _delegate = delegate; }
    [[nodiscard]] std::shared_ptr<SVStoreProductViewControllerDelegate> delegate() const { return _delegate.lock(); }
    void setShowsStoreButton(bool shows) { _showsStoreButton = shows; }
    [[nodiscard]] bool showsStoreButton() const { return _showsStoreButton; }

    // Parameters: {"id": store item identifier}. The completion (may be none) runs on the main
    // queue with whether the product was found.
    void loadProductWithParameters(const BSValue& parameters, std::function<void(bool loaded, const BSErrorRef& error)> completion);
    [[nodiscard]] const std::optional<BSValue>& product() const { return _product; }

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void _showProduct();
    void _done();

    std::weak_ptr<SVStoreProductViewControllerDelegate> _delegate;
    bool _showsStoreButton = true;
    std::optional<BSValue> _product;
    std::shared_ptr<TKButton> _doneButton;
    std::shared_ptr<TKButton> _storeButton;
    std::shared_ptr<TKLabel> _nameLabel;
    std::shared_ptr<TKLabel> _detailLabel;
    std::shared_ptr<TKLabel> _descriptionLabel;
};

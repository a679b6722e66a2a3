#pragma once

#include "BSError.h"
#include "BSValue.h"
#include "TKViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class MQStoreProductViewController;
class TKButton;
class TKImageView;
class TKLabel;

// The parameter naming the store item to show (a number or a decimal string).
inline constexpr char MQStoreProductParameterITunesItemIdentifier[] = "id";
inline constexpr char MQStoreProductErrorDomain[] = "MQStoreProductErrorDomain";

class MQStoreProductViewControllerDelegate {
public:
    virtual ~MQStoreProductViewControllerDelegate() = default;
    // The user closed the sheet; the presenter dismisses it.
    virtual void productViewControllerDidFinish(MQStoreProductViewController& productViewController) = 0;
};

// The store's product sheet of one app: its name, summary and icon (from the application
// registry when the app's bundle is there, else from the store lookup service) and an install
// link, which the platform's URL opener takes ("x-marquel://install/<item identifier>").
class MQStoreProductViewController final : public TKViewController {
public:
    using Completion = std::function<void(bool loaded, const BSErrorRef& error)>;

    MQStoreProductViewController() = default;

    void setDelegate(const std::shared_ptr<MQStoreProductViewControllerDelegate>& delegate) { _delegate = delegate; }
    [[nodiscard]] bool showsStoreButton() const { return _showsStoreButton; }
    void setShowsStoreButton(bool shows);
    // Looks the item up; the completion (when given) runs on the main queue.
    void loadProductWithParameters(const BSValue& parameters, Completion completionBlock);

    void loadView() override;
    void viewDidLoad() override;

    [[nodiscard]] const std::optional<int64_t>& itemIdentifier() const { return _itemIdentifier; }
    [[nodiscard]] const std::string& productName() const { return _name; }
    [[nodiscard]] const std::string& productSummary() const { return _summary; }
    void _installTapped();
    void _doneTapped();
    // Shows a looked-up record (a lookup dictionary of the store service).
    void _showRecord(const BSValue& record);

private:
    void _refresh();

    std::weak_ptr<MQStoreProductViewControllerDelegate> _delegate;
    bool _showsStoreButton = true;
    std::optional<int64_t> _itemIdentifier;
    std::string _name;
    std::string _summary;
    std::string _bundleIdentifier;
    std::shared_ptr<TKImageView> _icon;
    std::shared_ptr<TKLabel> _nameLabel;
    std::shared_ptr<TKLabel> _summaryLabel;
    std::shared_ptr<TKButton> _installButton;
    std::shared_ptr<TKButton> _doneButton;
};

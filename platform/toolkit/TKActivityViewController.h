#pragma once

#include "BSError.h"
#include "BSURL.h"
#include "BSValue.h"
#include "TKImage.h"
#include "TKViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using TKActivityType = std::string;

extern const TKActivityType TKActivityTypePostToFacebook;
extern const TKActivityType TKActivityTypePostToTwitter;
extern const TKActivityType TKActivityTypePostToWeibo;
extern const TKActivityType TKActivityTypeMessage;
extern const TKActivityType TKActivityTypeMail;
extern const TKActivityType TKActivityTypePrint;
extern const TKActivityType TKActivityTypeCopyToPasteboard;
extern const TKActivityType TKActivityTypeAssignToContact;
extern const TKActivityType TKActivityTypeSaveToCameraRoll;
extern const TKActivityType TKActivityTypeAddToReadingList;
extern const TKActivityType TKActivityTypePostToFlickr;
extern const TKActivityType TKActivityTypePostToVimeo;
extern const TKActivityType TKActivityTypePostToTencentWeibo;
extern const TKActivityType TKActivityTypeAirDrop;
// This platform's one share target: the items are written into the application's outbox.
extern const TKActivityType TKActivityTypeSaveToOutbox;

// One shared thing: text, a URL (a file URL shares the file), an image or raw data.
using TKActivityItem = std::variant<std::monostate, std::string, BSURL, TKImageRef, BSData>;

class TKActivityViewController;

// Hands the share sheet its item when a target is chosen.
class TKActivityItemSource {
public:
    virtual ~TKActivityItemSource() = default;
    virtual TKActivityItem activityViewControllerPlaceholderItem(TKActivityViewController& controller) = 0;
    virtual TKActivityItem itemForActivityType(TKActivityViewController& controller, const TKActivityType& type) = 0;
    virtual std::string subjectForActivityType(TKActivityViewController&, const TKActivityType&) { return {}; }
};

// A share target the application adds.
class TKActivity {
public:
    virtual ~TKActivity() = default;
    [[nodiscard]] virtual TKActivityType activityType() const = 0;
    [[nodiscard]] virtual std::string activityTitle() const = 0;
    // Performs with the resolved items; calls `done(completed)`.
    virtual void performWithItems(const std::vector<TKActivityItem>& items, std::function<void(bool)> done) = 0;
};

// Either an item or a source of one.
struct TKActivityItemOrSource {
    TKActivityItemOrSource(TKActivityItem value)
        : item(std::move(value))
    {
    }
    TKActivityItemOrSource(std::string value)
        : item(std::move(value))
    {
    }
    TKActivityItemOrSource(BSURL value)
        : item(std::move(value))
    {
    }
    TKActivityItemOrSource(TKImageRef value)
        : item(std::move(value))
    {
    }
    TKActivityItemOrSource(std::shared_ptr<TKActivityItemSource> value)
        : source(std::move(value))
    {
    }
    TKActivityItem item;
    std::shared_ptr<TKActivityItemSource> source;
};

// The share sheet: lists the targets not excluded ("Save to Outbox" and the application's
// own), and Cancel. Choosing the outbox writes every item into a new folder of
// `TKApplication::outboxDirectory()`, all of them or, when one cannot be written, none (the
// folder is removed); the completion then gets the target, whether it completed and any
// error. The sheet is dismissed before the completion runs; after the outbox, its presenter
// shows an alert with the folder ("Saved to Outbox") or the reason ("Could Not Save to Outbox").
class TKActivityViewController : public TKViewController {
public:
    using CompletionWithItemsHandler = std::function<void(const TKActivityType& activityType, bool completed,
        const std::vector<TKActivityItem>& returnedItems, const std::shared_ptr<const BSError>& error)>;

    TKActivityViewController(std::vector<TKActivityItemOrSource> activityItems,
        std::vector<std::shared_ptr<TKActivity>> applicationActivities = {});

    [[nodiscard]] const std::vector<TKActivityType>& excludedActivityTypes() const { return _excluded; }
    void setExcludedActivityTypes(std::vector<TKActivityType> types) { _excluded = std::move(types); }
    [[nodiscard]] const CompletionWithItemsHandler& completionWithItemsHandler() const { return _completion; }
    void setCompletionWithItemsHandler(CompletionWithItemsHandler handler) { _completion = std::move(handler); }

    // The targets offered (type and title), in order.
    [[nodiscard]] std::vector<std::pair<TKActivityType, std::string>> _availableActivities() const;
    // Chooses a target by type or title; "Cancel" cancels. False when there is no such target
    // or the sheet was answered already.
    bool _chooseActivity(const std::string& typeOrTitle);
    // Where the last outbox share was written (empty when it failed).
    [[nodiscard]] const std::filesystem::path& _lastOutboxFolder() const { return _lastFolder; }

    void loadView() override;
    void _viewDidLayout() override;

private:
    void _finish(const TKActivityType& type, bool completed, std::shared_ptr<const BSError> error);
    std::shared_ptr<const BSError> _writeToOutbox(std::vector<TKActivityItem>& written);
    [[nodiscard]] std::vector<TKActivityItem> _resolvedItems(const TKActivityType& type, std::string* subject);

    std::vector<TKActivityItemOrSource> _items;
    std::vector<std::shared_ptr<TKActivity>> _applicationActivities;
    std::vector<TKActivityType> _excluded;
    CompletionWithItemsHandler _completion;
    std::shared_ptr<TKView> _sheet;
    std::filesystem::path _lastFolder;
    bool _answered = false;
};

using TKActivityViewControllerRef = std::shared_ptr<TKActivityViewController>;

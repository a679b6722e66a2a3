#pragma once

#include "QSCDADocumentSample.h"
#include "QSSource.h"
#include "QSTableViewController.h"

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

// Lets the person choose which of the offered clinical documents to keep: one row per document
// with a check mark. A single document starts chosen, several start unchosen. Whoever presents
// the picker puts its buttons into the navigation item and hears of each change.
class QSDocumentPickerViewController : public QSTableViewController {
public:
    using EnabledSamplesChangedHandler = std::function<void(QSDocumentPickerViewController& picker)>;

    QSDocumentPickerViewController(
        std::vector<std::shared_ptr<QSCDADocumentSample>> documents, int64_t presentationStyle);

    [[nodiscard]] const std::vector<std::shared_ptr<QSCDADocumentSample>>& documents() const { return _documents; }
    [[nodiscard]] int64_t presentationStyle() const { return _presentationStyle; }
    // The source the documents will be saved as (shown under the list).
    void setSource(QSSource source) { _source = std::move(source); }
    [[nodiscard]] const std::optional<QSSource>& source() const { return _source; }
    // The documents left chosen, in the order offered.
    [[nodiscard]] std::vector<std::shared_ptr<QSCDADocumentSample>> enabledSamples() const;
    void setEnabledSamplesChangedHandler(EnabledSamplesChangedHandler handler) { _changed = std::move(handler); }

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(TKTableView&) override { return 1; }
    int64_t numberOfRowsInSection(TKTableView& tableView, int64_t section) override;
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    std::optional<std::string> titleForFooterInSection(TKTableView& tableView, int64_t section) override;
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath) override;

private:
    std::vector<std::shared_ptr<QSCDADocumentSample>> _documents;
    std::vector<bool> _enabled;
    int64_t _presentationStyle;
    std::optional<QSSource> _source;
    EnabledSamplesChangedHandler _changed;
};

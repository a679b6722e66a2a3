#pragma once

#include "BSURL.h"
#include "TKActivityViewController.h"

#include <optional>
#include <string>

// What the share sheet shares after an export: the archive, with a subject for mail-like
// targets; the same for every share target.
class KZExportSource final : public TKActivityItemSource {
public:
    KZExportSource() = default;

    // None until set.
    [[nodiscard]] const std::optional<BSURL>& url() const { return _url; }
    void setUrl(BSURL url) { _url = std::move(url); }
    [[nodiscard]] const std::string& subject() const { return _subject; }
    void setSubject(std::string subject) { _subject = std::move(subject); }

    TKActivityItem activityViewControllerPlaceholderItem(TKActivityViewController& controller) override;
    TKActivityItem itemForActivityType(TKActivityViewController& controller, const TKActivityType& type) override;
    std::string subjectForActivityType(TKActivityViewController& controller, const TKActivityType& type) override;

private:
    std::optional<BSURL> _url;
    std::string _subject;
};

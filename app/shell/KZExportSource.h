#pragma once

#include "BSURL.h"
#include "TKActivityViewController.h"

#include <string>

// What the share sheet shares after an export: the archive, with a subject for mail-like
// targets.
class KZExportSource final : public TKActivityItemSource {
public:
    KZExportSource() = default;

    [[nodiscard]] const BSURL& url() const { return _url; }
    void setUrl(BSURL url) { _url = std::move(url); }
    [[nodiscard]] const std::string& subject() const { return _subject; }
    void setSubject(std::string subject) { _subject = std::move(subject); }

    TKActivityItem activityViewControllerPlaceholderItem(TKActivityViewController& controller) override;
    TKActivityItem itemForActivityType(TKActivityViewController& controller, const TKActivityType& type) override;
    std::string subjectForActivityType(TKActivityViewController& controller, const TKActivityType& type) override;

private:
    BSURL _url;
    std::string _subject;
};

#pragma once

#include "QSCDADocumentSample.h"
#include "TKTableViewCell.h"

#include <memory>
#include <string>

class TKLabel;

// A clinical document in a list: its title, the patient, who wrote it for which organisation,
// and the day it came into the health store. Made for rows 114 points high.
class QSCDADocumentTableViewCell : public TKTableViewCell {
public:
    explicit QSCDADocumentTableViewCell(
        TKTableViewCellStyle style = TKTableViewCellStyleDefault, std::string reuseIdentifier = {});

    // A sample without its document shows "Health Record" and its date only.
    void setCellValuesForDocumentSample(const std::shared_ptr<const QSCDADocumentSample>& sample);

    [[nodiscard]] const std::shared_ptr<TKLabel>& titleLabel() const { return _titleLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& patientLabel() const { return _patientLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& authorLabel() const { return _authorLabel; }
    [[nodiscard]] const std::shared_ptr<TKLabel>& dateLabel() const { return _dateLabel; }

    void layoutSubviews() override;
    void prepareForReuse() override;

private:
    std::shared_ptr<TKLabel> _titleLabel;
    std::shared_ptr<TKLabel> _patientLabel;
    std::shared_ptr<TKLabel> _authorLabel;
    std::shared_ptr<TKLabel> _dateLabel;
};

// The health-UI framework's clinical-document screens: the list cell, the document viewer and
// the picker of an import.
#include "BSStringWithFormat.h"
#include "QSCDADocumentDetailViewController.h"
#include "QSCDADocumentRendering.h"
#include "QSCDADocumentTableViewCell.h"
#include "QSDocumentPickerViewController.h"
#include "QSFormatting.h"
#include "QSSendaraFrameworkBundle.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKScreen.h"
#include "TKScrollView.h"
#include "TKTableView.h"

#include <cairo.h>

#include <cmath>

QSCDADocumentTableViewCell::QSCDADocumentTableViewCell(TKTableViewCellStyle style, std::string reuseIdentifier)
    : TKTableViewCell(style, std::move(reuseIdentifier))
{
    auto label = [this](TKFontRef font, TKColorRef color, int64_t lines) {
        auto made = std::make_shared<TKLabel>();
        made->setFont(std::move(font));
        made->setTextColor(std::move(color));
        made->setNumberOfLines(lines);
        contentView()->addSubview(made);
        return made;
    };
    _titleLabel = label(TKFont::boldSystemFontOfSize(17), TKColor::labelColor(), 1);
    _patientLabel = label(TKFont::systemFontOfSize(15), TKColor::labelColor(), 1);
    _authorLabel = label(TKFont::systemFontOfSize(14), TKColor::secondaryLabelColor(), 1);
    _dateLabel = label(TKFont::systemFontOfSize(13), TKColor::secondaryLabelColor(), 1);
    setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
}

// Writes all four labels on each call, so a reused cell keeps nothing of its earlier row. A null
// sample leaves the untitled text and three empty lines; a sample without a readable document
// still shows its date.
void QSCDADocumentTableViewCell::setCellValuesForDocumentSample(
    const std::shared_ptr<const QSCDADocumentSample>& sample)
{
    // The conditional yields a temporary optional, and binding it to a const reference keeps it
    // alive until the function ends.
    const auto& document = sample ? sample->document() : std::nullopt;
    const std::string title
        = document && !document->title.empty() ? document->title : QSSendaraLocalizedString("CDA_DOCUMENT_UNTITLED");
    _titleLabel->setText(title);
    _patientLabel->setText(document ? document->patientName : std::string());
    std::string byline;
    if (document) {
        byline = document->authorName;
        // The comma is added when an author came first: author "A" and custodian "B" give "A, B",
        // while a custodian alone gives "B".
        if (!document->custodianName.empty()) byline += (byline.empty() ? "" : ", ") + document->custodianName;
    }
    _authorLabel->setText(byline);
    _dateLabel->setText(
        sample ? QSLocalizedStringForDateAndTemplate(sample->endDate(), QSDateTemplateMediumDate) : std::string());
    setNeedsLayout();
}

void QSCDADocumentTableViewCell::prepareForReuse()
{
    TKTableViewCell::prepareForReuse();
    // Empty text also takes the labels out of the layout, since layoutSubviews passes over a label
    // without text.
    for (const auto& label : {_titleLabel, _patientLabel, _authorLabel, _dateLabel}) label->setText("");
}

void QSCDADocumentTableViewCell::layoutSubviews()
{
    TKTableViewCell::layoutSubviews();
    const TKRect bounds = contentView()->bounds();
    const double left = 16;
    // Leaves 16 points on the left and 8 on the right, so a content view 320 wide gives 296. The
    // clamp keeps the width from going negative below 24.
    const double width = std::max(0.0, bounds.size.width - left - 8);
    double y = 12;
    // Stacks the labels downwards. An empty one takes neither height nor gap, so the next moves up
    // into its place; a title 20 high at y 12 puts the following label at 34.
    auto place = [&](const std::shared_ptr<TKLabel>& label, double gap) {
        if (label->text().empty()) return;
        const TKSize size = label->sizeThatFits({width, 0});
        label->setFrame({{left, y}, {width, size.height}});
        y += size.height + gap;
    };
    place(_titleLabel, 2);
    place(_patientLabel, 2);
    place(_authorLabel, 2);
    place(_dateLabel, 0);
}

// Parses once, up front. On failure _content stays unset and _readable is not set to true, and
// _renderForWidth relies on that flag because it dereferences _content unchecked.
QSCDADocumentDetailViewController::QSCDADocumentDetailViewController(BSData reportData)
    : _reportData(std::move(reportData))
{
    BSErrorRef error;
    if (auto content = QSCDAReadDocumentContent(_reportData, &error)) {
        _content = std::make_shared<QSCDADocumentContent>(std::move(*content));
        _readable = true;
    }
}

void QSCDADocumentDetailViewController::loadView()
{
    QSViewController::loadView();
    view()->setBackgroundColor(TKColor::whiteColor());
    _scrollView = std::make_shared<TKScrollView>(view()->bounds());
    _scrollView->setBackgroundColor(TKColor::whiteColor());
    view()->addSubview(_scrollView);
    _documentView = std::make_shared<TKImageView>();
    _scrollView->addSubview(_documentView);
    // The label exists just for unreadable data, and viewDidLayoutSubviews tests the pointer to
    // know whether to place it. It is added to the view after the scroll view, so it lies above it
    // and does not scroll.
    if (!_readable) {
        _unreadableLabel = std::make_shared<TKLabel>();
        _unreadableLabel->setText(QSSendaraLocalizedString("CDA_DOCUMENT_UNREADABLE"));
        _unreadableLabel->setTextColor(TKColor::secondaryLabelColor());
        _unreadableLabel->setTextAlignment(TKTextAlignmentCenter);
        _unreadableLabel->setNumberOfLines(0);
        view()->addSubview(_unreadableLabel);
    }
}

void QSCDADocumentDetailViewController::viewDidLayoutSubviews()
{
    QSViewController::viewDidLayoutSubviews();
    const TKRect bounds = view()->bounds();
    _scrollView->setFrame(bounds);
    if (_unreadableLabel) {
        _unreadableLabel->setFrame({{20, bounds.size.height / 3}, {std::max(0.0, bounds.size.width - 40), 60}});
    }
    // The drawn height follows from the width, so a new bitmap is needed when the width changes
    // and not on every layout pass. A width of zero, as before the view has a size, draws nothing.
    if (_readable && bounds.size.width > 0 && bounds.size.width != _renderedWidth) _renderForWidth(bounds.size.width);
}

// Lays the content out twice: first without a context to learn the height, then into a bitmap of
// that height. Both passes must get the same content and width, or the drawing would not fit the
// surface.
void QSCDADocumentDetailViewController::_renderForWidth(double width)
{
    // Stored before the frames below change, so a layout pass they set off at the same width does
    // not draw again.
    _renderedWidth = width;
    const double scale = TKScreen::mainScreen()->scale();
    const double height = std::ceil(QSCDADrawDocumentContent(*_content, nullptr, width, std::nullopt, nullptr).height);
    // The surface is sized in pixels and the layout in points. A width of 375 at scale 2 gives 750
    // pixels, and rounding up keeps a fractional last row or column from being cut off.
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale)));
    cairo_t* cr = cairo_create(surface);
    // Lets the drawing code go on working in points, the unit it measured in.
    cairo_scale(cr, scale, scale);
    // A new ARGB32 surface starts out transparent, so the white ground has to be painted before
    // the text.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    (void)QSCDADrawDocumentContent(*_content, cr, width, std::nullopt, nullptr);
    cairo_destroy(cr);
    // Completes pending drawing, which cairo requires before the pixels are used outside it.
    cairo_surface_flush(surface);
    _documentView->setImage(std::make_shared<TKImage>(reinterpret_cast<_cairo_surface*>(surface), scale));
    _documentView->setFrame({{0, 0}, {width, height}});
    _scrollView->setContentSize({width, height});
}

// _enabled is sized from the member, because the parameter has been moved from by then; _documents
// must therefore be initialised first. A single document starts out enabled, while with two or
// more none is.
QSDocumentPickerViewController::QSDocumentPickerViewController(
    std::vector<std::shared_ptr<QSCDADocumentSample>> documents, int64_t presentationStyle)
    : QSTableViewController(TKTableViewStyleGrouped)
    , _documents(std::move(documents))
    , _enabled(_documents.size(), _documents.size() == 1)
    , _presentationStyle(presentationStyle)
{
}

// Relies on _enabled running parallel to _documents, and returns the chosen samples in the order
// they were given.
std::vector<std::shared_ptr<QSCDADocumentSample>> QSDocumentPickerViewController::enabledSamples() const
{
    std::vector<std::shared_ptr<QSCDADocumentSample>> enabled;
    for (size_t i = 0; i < _documents.size(); ++i) {
        if (_enabled[i]) enabled.push_back(_documents[i]);
    }
    return enabled;
}

void QSDocumentPickerViewController::viewDidLoad()
{
    QSTableViewController::viewDidLoad();
    // Must run before the table asks for cells: cellForRowAtIndexPath dequeues by this identifier
    // and casts to the type made here without a check.
    tableView()->registerClassForCellReuseIdentifier(
        [](const std::string& identifier) {
            return std::make_shared<QSCDADocumentTableViewCell>(TKTableViewCellStyleDefault, identifier);
        },
        "QSDocumentPickerCell");
}

int64_t QSDocumentPickerViewController::numberOfRowsInSection(TKTableView&, int64_t)
{
    return static_cast<int64_t>(_documents.size());
}

TKTableViewCellRef QSDocumentPickerViewController::cellForRowAtIndexPath(
    TKTableView& tableView, const TKIndexPath& indexPath)
{
    auto cell = std::static_pointer_cast<QSCDADocumentTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier("QSDocumentPickerCell", indexPath));
    const auto row = static_cast<size_t>(indexPath.row);
    cell->setCellValuesForDocumentSample(_documents[row]);
    // Replaces the disclosure arrow set by the cell's constructor. It is set in both cases because
    // a reused cell may still carry another row's checkmark.
    cell->setAccessoryType(_enabled[row] ? TKTableViewCellAccessoryCheckmark : TKTableViewCellAccessoryNone);
    return cell;
}

std::optional<std::string> QSDocumentPickerViewController::titleForFooterInSection(TKTableView&, int64_t)
{
    // Without a source there is no name to put into the text, so the section gets no footer.
    if (!_source) return std::nullopt;
    return BSStringWithFormat(QSSendaraLocalizedString("CDA_PICKER_FOOTER_%@"), _source->name());
}

std::optional<TKFloat> QSDocumentPickerViewController::heightForRowAtIndexPath(TKTableView&, const TKIndexPath&)
{
    // The height is fixed, so a document lacking some of its lines leaves blank space at the
    // bottom of its row.
    return 114;
}

// Each tap flips one row and leaves the others alone, so several documents can be enabled
// together. The flag changes before the reload, which reads it for the checkmarks, and before
// _changed, whose receiver can then call enabledSamples for the new choice.
void QSDocumentPickerViewController::didSelectRowAtIndexPath(TKTableView& tableView, const TKIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    const auto row = static_cast<size_t>(indexPath.row);
    if (row >= _enabled.size()) return;
    _enabled[row] = !_enabled[row];
    tableView.reloadData();
    if (_changed) _changed(*this);
}

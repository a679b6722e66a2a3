#pragma once

#include "BSValue.h"
#include "QSViewController.h"

#include <memory>

class TKImageView;
class TKLabel;
class TKScrollView;

// The document viewer: a clinical document's text (header facts and every section) drawn at
// the screen's width in one scrolling column, in the layout of the report PDF. A document that
// cannot be read says so.
class QSCDADocumentDetailViewController : public QSViewController {
public:
    explicit QSCDADocumentDetailViewController(BSData reportData);

    [[nodiscard]] const BSData& reportData() const { return _reportData; }
    // Whether the document could be read.
    [[nodiscard]] bool isReadable() const { return _readable; }
    [[nodiscard]] const std::shared_ptr<TKScrollView>& scrollView() const { return _scrollView; }
    [[nodiscard]] const std::shared_ptr<TKImageView>& documentView() const { return _documentView; }

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void _renderForWidth(double width);

    BSData _reportData;
    bool _readable = false;
    double _renderedWidth = 0;
    std::shared_ptr<struct QSCDADocumentContent> _content;
    std::shared_ptr<TKScrollView> _scrollView;
    std::shared_ptr<TKImageView> _documentView;
    std::shared_ptr<TKLabel> _unreadableLabel;
};

#pragma once

#include "_QSCDADocumentContent.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _cairo;

// Lays the content out in a column of `width` points and draws it with cairo and pango. With
// `pageHeight` the column is cut into pages (`newPage` is called between them); without, it is
// one long column. A null context only measures. Answers the height used (of the last page).
struct QSCDADocumentLayoutResult {
    double height = 0;
    int pages = 1;
};
QSCDADocumentLayoutResult QSCDADrawDocumentContent(const QSCDADocumentContent& content, struct _cairo* cr, double width,
    std::optional<double> pageHeight, const std::function<void(int page)>& newPage);

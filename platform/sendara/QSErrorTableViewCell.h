#pragma once

#include "TKTableViewCell.h"

#include <string>

// A row that says something went wrong where a row was expected (never selectable).
class QSErrorTableViewCell : public TKTableViewCell {
public:
    explicit QSErrorTableViewCell(const std::string& text);
};

#pragma once

#include "QSDataCategory.h"
#include "TKGeometry.h"

#include <memory>
#include <string>

class TKImage;

// Images of the data browser: the application's image of that name when it ships one, else
// the browser's drawn artwork ("play_button", "small_play_button", the category video posters
// "CATEGORY_VIDEO_POSTER_<category name>" and "CATEGORY_VIDEO_POSTER_ONBOARDING"); null for
// other names.
[[nodiscard]] std::shared_ptr<TKImage> KZBrowserImageNamed(const std::string& name);
// The large tile image of a top-level category: its gradient with its icon.
[[nodiscard]] std::shared_ptr<TKImage> KZRireriZataIconForCategory(const QSDataCategory& category, TKSize size);

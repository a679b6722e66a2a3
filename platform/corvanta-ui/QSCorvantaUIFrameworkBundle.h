#pragma once

#include <memory>
#include <string>

class BSBundle;
class TKImage;

// The framework's resource bundle "CorvantaUI" (resources/ in the source tree, or
// ZOVIDA_RESOURCE_PATH, or the install folder): the ring glyphs "arrow_move", "arrow_exercise"
// and "arrow_stand".
[[nodiscard]] std::shared_ptr<BSBundle> QSCorvantaUIFrameworkBundle();

// An image of the framework's bundle ("images/<name>.png" and its @2x and @3x variants);
// nullptr when there is none.
[[nodiscard]] std::shared_ptr<TKImage> QSCorvantaUIImageNamed(const std::string& name);

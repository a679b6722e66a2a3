/*
 * Runs the toolkit in a desktop window: SDL supplies the window and the input, and the images the
 * toolkit renders with cairo are copied to it. A call to wait() first presents a frame if
 * something changed, then sleeps until an event, the next animation frame or the next minute, and
 * hands queued events to _handle. The screen's size and the window's follow each other through
 * _fitWindowToScreen and _resized, with _requestedPixels recording what was last asked for.
 */
#include "TKDesktopDisplay.h"

#include "BSDate.h"
#include "TKActivityViewController.h"
#include "TKAlertController.h"
#include "TKApplication.h"
#include "TKDriver.h"
#include "TKDriverError.h"
#include "TKImage.h"
#include "TKNavigationBar.h"
#include "TKScreen.h"
#include "TKScrollView.h"
#include "TKTextField.h"
#include "TKTextView.h"
#include "TKView.h"
#include "TKViewController.h"
#include "TKWindow.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Points the content moves for one notch of the wheel or one arrow key.
constexpr TKFloat kLineScroll = 40;
// While animations run, a frame this often.
constexpr int kFrameMilliseconds = 16;

// The device's orientations in the order a counter-clockwise quarter turn goes through.
constexpr TKInterfaceOrientation kCounterClockwise[]
    = {TKInterfaceOrientationPortrait, TKInterfaceOrientationLandscapeRight, TKInterfaceOrientationPortraitUpsideDown,
        TKInterfaceOrientationLandscapeLeft};

} // namespace

// Creates the hidden window, its renderer and the wake-up event, or sets *error and returns null.
// The hints must come before SDL_Init, which picks the video driver; the scale is worked out after
// it, because the display's DPI can be read only then.
std::shared_ptr<TKDesktopDisplay> TKDesktopDisplay::open(const std::string& title, double scale, BSErrorRef* error)
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        *error = TKMakeDriverError(
            TKDriverErrorCodeNoDisplay, "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)");
        return nullptr;
    }
    // Signals stay with the application's own handling; a first click on the window counts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The image is drawn at the window's own size, so copying it needs no graphics card; the
    // SDL_RENDER_DRIVER variable still picks another renderer.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // Only the kinds of display the session names are tried (SDL_VIDEODRIVER still decides).
    bool hasX11 = x11 && *x11, hasWayland = wayland && *wayland;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX11 && hasWayland ? "x11,wayland" : hasX11 ? "x11" : "wayland");
    const std::string named = hasX11 ? std::string("DISPLAY=") + x11 : std::string("WAYLAND_DISPLAY=") + wayland;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error
            = TKMakeDriverError(TKDriverErrorCodeNoDisplay, "cannot open the display " + named + ": " + SDL_GetError());
        return nullptr;
    }
    if (!(scale > 0)) {
        // A desktop of about 96 dots per inch shows one point as one pixel.
        float dpi = 0;
        // 144 dpi is 1.5, rounded to 2; 110 dpi is about 1.15, rounded to 1. The result is at
        // least 1, which also serves when the DPI is unknown.
        scale = SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) == 0 && dpi > 0 ? std::max(1.0, std::round(dpi / 96.0))
                                                                             : 1.0;
    }
    auto screen = TKScreen::mainScreen();
    screen->setScale(scale);
    TKSize size = screen->bounds().size;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        static_cast<int>(std::lround(size.width * scale)), static_cast<int>(std::lround(size.height * scale)),
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    uint32_t wakeEvent = SDL_RegisterEvents(1);
    // SDL_RegisterEvents answers with the largest 32-bit value when no event number is left.
    // Whatever was created is undone here, the renderer before its window.
    if (!window || !renderer || wakeEvent == static_cast<uint32_t>(-1)) {
        *error = TKMakeDriverError(TKDriverErrorCodeNoDisplay, std::string("cannot open a window: ") + SDL_GetError());
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return nullptr;
    }
    SDL_StartTextInput();
    TKWindow::_setStatusBarShowsTimeOfDay(true);
    return std::make_shared<TKDesktopDisplay>(Passkey{}, window, renderer, wakeEvent, scale, title);
}

TKDesktopDisplay::TKDesktopDisplay(
    Passkey, SDL_Window* window, SDL_Renderer* renderer, uint32_t wakeEvent, double scale, std::string program)
    : _window(window)
    , _renderer(renderer)
    , _wakeEvent(wakeEvent)
    , _scale(scale)
    , _program(std::move(program))
{
    _requestedPixels = _screenPixels();
}

TKDesktopDisplay::~TKDesktopDisplay() { close(); }

void TKDesktopDisplay::close()
{
    // A second call, such as the destructor's after an explicit close(), does nothing. The texture
    // goes before its renderer, because destroying the renderer frees its textures too.
    if (!_window) return;
    if (_texture) SDL_DestroyTexture(_texture);
    _texture = nullptr;
    SDL_DestroyRenderer(_renderer);
    _renderer = nullptr;
    SDL_DestroyWindow(_window);
    _window = nullptr;
    // No SDL_Quit: the process ends, and unloading the display libraries would leave what
    // they keep for the process's life unaccounted for.
}

void TKDesktopDisplay::interrupt()
{
    // One wake-up event in the queue is enough: it stays there until a wait takes it.
    if (_wakePending.exchange(true)) return;
    SDL_Event event{};
    event.type = _wakeEvent;
    // If the push fails, the flag is taken back; otherwise later calls would return early with no
    // event in the queue to end the wait.
    if (SDL_PushEvent(&event) != 1) _wakePending = false;
}

std::shared_ptr<TKWindow> TKDesktopDisplay::_keyWindow() const
{
    return TKApplication::sharedApplication()->keyWindow();
}

int64_t TKDesktopDisplay::_currentMinute()
{
    return static_cast<int64_t>(std::floor(BSDate::now().timeIntervalSince1970() / 60));
}

int TKDesktopDisplay::_millisecondsToNextMinute()
{
    double seconds = BSDate::now().timeIntervalSince1970();
    double left = 60 - std::fmod(seconds, 60);
    // 12.5 seconds into a minute leaves 47.5, so 47500 ms. Rounding up keeps the wait from ending
    // just before the minute turns, and the lower bound of 1 keeps it from returning without
    // sleeping.
    return std::clamp(static_cast<int>(std::ceil(left * 1000)), 1, 60000);
}

TKPoint TKDesktopDisplay::_point(int x, int y) const { return {x / _scale, y / _scale}; }

void TKDesktopDisplay::wait()
{
    _present();
    SDL_Event event;
    bool animating = TKView::_hasRunningAnimations();
    // Idle, the wait ends with the minute, for the status bar's clock.
    int got = SDL_WaitEventTimeout(&event, animating ? kFrameMilliseconds : _millisecondsToNextMinute());
    if (!got) return;
    // All waiting events are handled before the next frame, so a burst of mouse moves costs one
    // redraw instead of one each.
    _handle(event);
    while (SDL_PollEvent(&event)) _handle(event);
}

void TKDesktopDisplay::_present()
{
    _fitWindowToScreen();
    auto window = _keyWindow();
    if (!window) return;
    bool animating = TKView::_hasRunningAnimations();
    // Done before the change count is read, so that changes made by this step are drawn in the
    // same frame.
    window->_updateIfNeeded();
    const int64_t minute = _currentMinute();
    // _wasAnimating forces one more frame after the last animation has ended, which draws the
    // final state. _shownWindow is only compared, never followed.
    bool changed = _needsFrame || minute != _shownMinute || window.get() != _shownWindow
        || window->_changeCount() != _shownChanges || animating || _wasAnimating;
    _wasAnimating = animating;
    if (!changed) return;
    _needsFrame = false;
    _shownMinute = minute;
    _shownWindow = window.get();
    auto image = window->renderImage(_scale);
    // Read again after rendering, because drawing may itself raise the count; the older value
    // would then make the next call draw once more.
    _shownChanges = window->_changeCount();
    if (!image) return;
    cairo_surface_t* surface = image->_surface();
    cairo_surface_flush(surface);
    int width = image->pixelWidth(), height = image->pixelHeight();
    if (!_texture || width != _textureWidth || height != _textureHeight) {
        if (_texture) SDL_DestroyTexture(_texture);
        // Cairo's ARGB32 is SDL's ARGB8888: one native-endian 32-bit word a pixel.
        _texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        _textureWidth = width;
        _textureHeight = height;
        if (!_texture) return;
    }
    SDL_UpdateTexture(
        _texture, nullptr, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    if (_inputTime) {
        if (_reportsFrameTimes) {
            double ms
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *_inputTime).count();
            std::fprintf(stderr, "%s: frame %.2f ms after input\n", _program.c_str(), ms);
        }
        _inputTime.reset();
    }
    SDL_RenderClear(_renderer);
    SDL_RenderCopy(_renderer, _texture, nullptr, nullptr);
    SDL_RenderPresent(_renderer);
    // The window stays hidden until the first frame has been presented, so it does not come up
    // empty.
    if (!_shown) {
        _shown = true;
        SDL_ShowWindow(_window);
    }
}

void TKDesktopDisplay::_handle(const SDL_Event& event)
{
    // Tested outside the switch because _wakeEvent is assigned at run time and cannot be a case
    // label. Clearing the flag lets the next interrupt() push an event again.
    if (event.type == _wakeEvent) {
        _wakePending = false;
        return;
    }
    auto window = _keyWindow();
    switch (event.type) {
    case SDL_QUIT: BSRunLoop::main().stop(); return;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) _resized(event.window.data1, event.window.data2);
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) _needsFrame = true;
        return;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button != SDL_BUTTON_LEFT || !window) return;
        _inputTime = std::chrono::steady_clock::now();
        _pointer.pointerDown(window, _point(event.button.x, event.button.y));
        return;
    case SDL_MOUSEMOTION:
        if (!(event.motion.state & SDL_BUTTON_LMASK) || !_pointer.isPressed()) return;
        _inputTime = std::chrono::steady_clock::now();
        _pointer.pointerMoved(_point(event.motion.x, event.motion.y));
        return;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT) return;
        _inputTime = std::chrono::steady_clock::now();
        _pointer.pointerUp(_point(event.button.x, event.button.y));
        return;
    case SDL_MOUSEWHEEL: {
        if (!window) return;
        // SDL reports flipped scrolling with reversed signs, and this factor undoes that. One
        // ordinary notch up is a preciseY of 1, so the content moves 40 points down.
        double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        _inputTime = std::chrono::steady_clock::now();
        // Wheel up shows what is above: the content moves down.
        TKPointerTracker::scrollAt(window, _point(event.wheel.mouseX, event.wheel.mouseY),
            -event.wheel.preciseX * flip * kLineScroll, event.wheel.preciseY * flip * kLineScroll);
        return;
    }
    case SDL_TEXTINPUT:
        _inputTime = std::chrono::steady_clock::now();
        TKDriver(window).typeText(event.text.text);
        return;
    case SDL_KEYDOWN:
        _inputTime = std::chrono::steady_clock::now();
        _handleKey(event);
        return;
    default: return;
    }
}

void TKDesktopDisplay::_handleKey(const SDL_Event& event)
{
    auto window = _keyWindow();
    if (!window) return;
    TKDriver driver(window);
    SDL_Keycode key = event.key.keysym.sym;
    bool control = (event.key.keysym.mod & KMOD_CTRL) != 0;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    TKPoint pointer = _point(x, y);
    // A page leaves two line steps, 80 points, of the old content in view: in a window 480 points
    // high it is 400.
    TKFloat page = window->bounds().size.height - 2 * kLineScroll;
    switch (key) {
    case SDLK_LEFT:
    case SDLK_RIGHT:
        if (control && !event.key.repeat) _turn(key == SDLK_LEFT ? 1 : -1);
        return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: driver.typeText("\n"); return;
    case SDLK_BACKSPACE: driver.typeText("\b"); return;
    case SDLK_TAB: _focusNextTextField((event.key.keysym.mod & KMOD_SHIFT) != 0); return;
    case SDLK_ESCAPE:
        // Escape tries the back button first, and closes the presented screen only if
        // tapBackButton reports false. Repeats are ignored, so holding the key goes back one step.
        if (!event.key.repeat && !driver.tapBackButton()) _dismissScreenWithoutControls();
        return;
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN: {
        TKFloat amount = key == SDLK_UP || key == SDLK_DOWN ? kLineScroll : page;
        TKFloat dy = key == SDLK_UP || key == SDLK_PAGEUP ? amount : -amount;
        // dy is the movement of the content, positive downwards as with the wheel. If scrollAt
        // reports that nothing scrolled at the pointer, the driver takes over, with the opposite
        // sign.
        if (!TKPointerTracker::scrollAt(window, pointer, 0, dy)) driver.scroll(-dy);
        return;
    }
    default: return;
    }
}

void TKDesktopDisplay::_turn(int quarterTurns)
{
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (kCounterClockwise[i] == _deviceOrientation) index = i;
    // Adding 4 keeps the sum from going negative: from portrait, index 0, a clockwise turn of -1
    // gives 3, landscape left. Without it the remainder would be -1, outside the table.
    _deviceOrientation = kCounterClockwise[(index + quarterTurns + 4) % 4];
    // The interface may turn now or later (once a landscape screen is presented or dismissed);
    // the window follows the screen's shape whenever it changes (_fitWindowToScreen).
    TKApplication::sharedApplication()->rotateIfNeeded(_deviceOrientation);
    _needsFrame = true;
}

TKDesktopDisplay::PixelSize TKDesktopDisplay::_screenPixels() const
{
    TKSize size = TKScreen::mainScreen()->bounds().size;
    return {static_cast<int>(std::lround(size.width * _scale)), static_cast<int>(std::lround(size.height * _scale))};
}

void TKDesktopDisplay::_fitWindowToScreen()
{
    PixelSize wanted = _screenPixels();
    // Compared with the last request and not with the window's real size, so a window manager that
    // grants another size is asked once and not on every frame.
    if (wanted == _requestedPixels) return;
    _requestedPixels = wanted;
    int width = 0, height = 0;
    SDL_GetWindowSize(_window, &width, &height);
    if (width != wanted.width || height != wanted.height) SDL_SetWindowSize(_window, wanted.width, wanted.height);
    _needsFrame = true;
}

void TKDesktopDisplay::_resized(int width, int height)
{
    _needsFrame = true;
    auto screen = TKScreen::mainScreen();
    TKSize size{width / _scale, height / _scale};
    // A size equal to the screen's needs no work, as when SDL reports the very size that
    // _fitWindowToScreen asked for.
    if (size.width < 1 || size.height < 1 || size == screen->bounds().size) return;
    PixelSize wanted = _screenPixels();
    // At scale 1, with the screen turned to 480x320, a late report of 320x480 ends up here.
    // Clearing the request makes the next _fitWindowToScreen see a difference.
    if (width == wanted.height && height == wanted.width) {
        // The size of the other orientation: the window manager reports a size asked for
        // before the last turn. Ask for the screen's shape again.
        _requestedPixels = {};
        return;
    }
    // The person resized the window. The screen's size is kept in portrait.
    screen->setSize(screen->isLandscape() ? TKSize{size.height, size.width} : size);
    // Recorded so that _fitWindowToScreen does not answer the person's resize with a request of
    // its own. It must follow setSize, since _screenPixels reads the screen.
    _requestedPixels = _screenPixels();
    for (auto& window : TKApplication::sharedApplication()->windows()) window->_screenBoundsDidChange(0);
}

void TKDesktopDisplay::_dismissScreenWithoutControls()
{
    auto window = _keyWindow();
    auto top = window ? window->_topViewController() : nullptr;
    // The root controller, a screen that was not presented and one already on its way out are left
    // alone, so a second Escape during the dismissal does nothing.
    if (!top || top == window->rootViewController() || !top->presentingViewController() || top->isBeingDismissed())
        return;
    // Alerts and share sheets are answered with their own actions; a screen with a bar has
    // its own way out (Cancel, Done), which may do more than close it.
    if (std::dynamic_pointer_cast<TKAlertController>(top) || std::dynamic_pointer_cast<TKActivityViewController>(top))
        return;
    std::function<bool(const TKView&)> hasBar = [&](const TKView& view) {
        if (dynamic_cast<const TKNavigationBar*>(&view) && !view.isHidden()) return true;
        for (const auto& subview : view.subviews())
            if (hasBar(*subview)) return true;
        return false;
    };
    // viewIfLoaded looks without forcing the view to load; a controller whose view is not loaded
    // counts as having no bar.
    if (auto view = top->viewIfLoaded(); view && hasBar(*view)) return;
    top->dismissViewControllerAnimated(true);
}

void TKDesktopDisplay::_focusNextTextField(bool backwards)
{
    TKDriver driver(_keyWindow());
    std::vector<std::shared_ptr<TKView>> fields = driver.viewsOfClass("TKTextField");
    for (auto& view : driver.viewsOfClass("TKTextView")) fields.push_back(view);
    if (fields.empty()) return;
    // In reading order: top to bottom, then left to right.
    auto origin = [](const std::shared_ptr<TKView>& view) { return view->convertPointToView({0, 0}, nullptr); };
    // The origins are in window coordinates, so fields in different parents can be compared.
    // Fields at the same point keep the order they were found in.
    std::stable_sort(fields.begin(), fields.end(), [&](const auto& a, const auto& b) {
        TKPoint pa = origin(a), pb = origin(b);
        return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
    });
    size_t count = fields.size(), current = count;
    for (size_t i = 0; i < count; ++i)
        if (fields[i]->isFirstResponder()) current = i;
    // current == count means that no field has the focus: Tab then takes the first and Shift+Tab
    // the last. Otherwise the step wraps around; with 3 fields, Shift+Tab from index 0 gives (0 +
    // 3 - 1) % 3 = 2.
    size_t next = current == count ? (backwards ? count - 1 : 0)
                                   : (backwards ? (current + count - 1) % count : (current + 1) % count);
    fields[next]->becomeFirstResponder();
}

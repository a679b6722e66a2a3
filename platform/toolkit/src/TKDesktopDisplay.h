#pragma once

#include "BSError.h"
#include "BSRunLoop.h"
#include "TKInterfaceOrientation.h"
#include "TKPointerTracker.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
class TKWindow;

// The application's screen as a window on the desktop (SDL2): it shows the key window's
// composited image after each update pass in which something changed, and turns the mouse,
// the wheel and the keyboard into the driver's gestures and typing. As the main run loop's
// event source, one wait covers window events and main-queue work.
class TKDesktopDisplay final : public BSRunLoopEventSource {
public:
    // Opens the window for the main screen's size. `scale` 0 takes it from the display's DPI
    // (and sets the main screen's scale). Null, with `error` set, when no display can be had.
    [[nodiscard]] static std::shared_ptr<TKDesktopDisplay> open(
        const std::string& title, double scale, BSErrorRef* error);
    ~TKDesktopDisplay() override;
    TKDesktopDisplay(const TKDesktopDisplay&) = delete;
    TKDesktopDisplay& operator=(const TKDesktopDisplay&) = delete;

    void wait() override;
    void interrupt() override;
    // Takes the window down (main thread). A thread still holding the display as the run
    // loop's source may interrupt it afterwards, harmlessly, and may be the one to destroy it.
    void close();

    // Writes one line a frame shown after input to standard error: how long from taking the
    // input event to uploading the frame.
    void setReportsFrameTimes(bool reports) { _reportsFrameTimes = reports; }

    struct Passkey {
        explicit Passkey() = default;
    };
    TKDesktopDisplay(
        Passkey, SDL_Window* window, SDL_Renderer* renderer, uint32_t wakeEvent, double scale, std::string program);

private:
    void _present();
    void _handle(const SDL_Event& event);
    void _handleKey(const SDL_Event& event);
    struct PixelSize {
        int width = 0, height = 0;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };
    void _resized(int width, int height);
    [[nodiscard]] PixelSize _screenPixels() const;
    void _fitWindowToScreen();
    void _turn(int quarterTurns);
    // Escape without a back button: a presented screen with no controls of its own is left.
    void _dismissScreenWithoutControls();
    void _focusNextTextField(bool backwards);
    [[nodiscard]] TKPoint _point(int x, int y) const;
    // Minutes since 1970 (the status bar's clock changes with each) and the wait to the next.
    [[nodiscard]] static int64_t _currentMinute();
    [[nodiscard]] static int _millisecondsToNextMinute();
    [[nodiscard]] std::shared_ptr<TKWindow> _keyWindow() const;

    SDL_Window* _window;
    SDL_Renderer* _renderer;
    SDL_Texture* _texture = nullptr;
    int _textureWidth = 0, _textureHeight = 0;
    // The window size last asked for: the main screen's bounds in pixels.
    PixelSize _requestedPixels;
    uint32_t _wakeEvent;
    std::atomic<bool> _wakePending{false};
    double _scale;
    std::string _program;
    bool _reportsFrameTimes = false;
    bool _shown = false;
    bool _needsFrame = true;
    bool _wasAnimating = false;
    const TKWindow* _shownWindow = nullptr;
    uint64_t _shownChanges = 0;
    int64_t _shownMinute = 0;
    std::optional<std::chrono::steady_clock::time_point> _inputTime;
    TKPointerTracker _pointer;
    TKInterfaceOrientation _deviceOrientation = TKInterfaceOrientationPortrait;
};

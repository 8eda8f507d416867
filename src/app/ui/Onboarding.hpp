#pragma once
#include "app/ui/PanelContext.hpp"
#include "app/ui/SecretClipboard.hpp"

#include <memory>
#include <string>

class Defaults;
class Log;
class OnboardingView;
class QWidget;

// The first-run window: one 520 x 620 window, made on first use and reused; every show gives
// it a fresh view at the asked step. Its flag, "onboarding.done" plus the store's profile
// suffix, is set only by the last step's button; closing the window leaves it.
class Onboarding {
public:
    static constexpr int width = 520;
    static constexpr int height = 620;

    Onboarding(PanelContext& context, Defaults& defaults, Log& log, std::string profile);
    ~Onboarding();

    static std::string doneKey(const std::string& profile) { return "onboarding.done" + profile; }
    bool done() const;
    void show(int step);

    QWidget* window() const;
    OnboardingView* view() const { return view_; }

private:
    class Window;
    PanelContext& context_;
    Defaults& defaults_;
    Log& log_;
    std::string doneKey_;
    SecretClipboard clipboard_;
    std::unique_ptr<Window> window_;
    OnboardingView* view_ = nullptr;
};

#pragma once
#include "app/ui/GrantRow.hpp"
#include "app/ui/Page.hpp"
#include "app/ui/PanelContext.hpp"
#include "app/ui/SleepSetUp.hpp"
#include "core/daemon/Permissions.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Group;
class Pill;
class SecretClipboard;
class WelcomeHero;
class QVBoxLayout;

// The first-run window's content: the welcome (step 0), then permissions (1), keep awake (2)
// and pairing (3) in a frame with a progress bar and a footer. Made fresh by every show.
class OnboardingView final : public QWidget {
public:
    struct Actions {
        std::function<void()> close;   // closes the window
        std::function<void()> finish;  // sets this profile's first-run flag
    };

    OnboardingView(PanelContext& context, int step, Actions actions, SecretClipboard& clipboard,
                   QWidget* parent = nullptr);

    int step() const { return step_; }
    std::optional<bool> lidReady() const { return setUp_.state().ready; }
    const std::optional<std::string>& pairError() const { return pairError_; }
    WelcomeHero* hero() const { return hero_; }
    // The welcome is fading out over the first step.
    bool leaving() const { return leaving_ != nullptr; }
    // Its opacity `seconds` after the start was pressed: 0.35 s, eased out.
    static qreal leavingOpacity(double seconds);
    // Makes sure the pairing page has a code: the model's, else a new pairing.
    void startPairing();
    // A new pairing in place of the model's; when none can be made now, the earlier one stays.
    void replacePairing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the content is built from: it is built again only when this changed, so its live dots
    // keep their pulse; the rest (the permissions, a set-up's failure, the footer's label) changes
    // in place, so that the keyboard stays where it is and a screen reader, which says again a
    // control that takes the keyboard, says nothing twice.
    struct Shown {
        int step;
        bool joined, pairing;
        std::optional<bool> lidReady;
        std::optional<std::string> qr, pairError;
        bool markShown;
        bool operator==(const Shown&) const = default;
    };

    void goTo(int step);
    // The desktop shows the tray's mark: the pages point to it, else to the panel.
    bool markShown() const;
    void redraw();
    void showInPlace();
    QWidget* frame();
    QWidget* heading(const QString& title, const QString& subtitle);
    QWidget* permissions();
    QWidget* keepAwake();
    QWidget* pairing();
    QWidget* footer();
    // A heading over a group, as steps 1 and 2 are made.
    QWidget* stepPage(const QString& title, const QString& subtitle, QWidget* group);
    void advance();
    void makePairing();

    PanelContext& context_;
    Actions actions_;
    SecretClipboard& clipboard_;
    int step_;
    // Asked once for this window; "Set up" waits for the answer.
    SleepSetUp setUp_{context_, this, [this] { redraw(); }};
    std::optional<std::string> pairError_;
    QString pairingWords_;  // what the pairing page says first, in the state it shows
    bool pairing_ = false;  // a new pairing is being made
    bool hadCode_ = false;  // the page showed a code, so losing it without a join is an error
    Page::RedrawLater later_{this, [this] { redraw(); }};
    Page::KeptFocus kept_;
    std::optional<Shown> shown_;
    std::vector<GrantRow> grants_;  // on the permissions step
    Group* stepGroup_ = nullptr;  // the permissions or keep-awake step's group
    Pill* next_ = nullptr;  // the footer's right button
    QWidget* content_ = nullptr;
    WelcomeHero* hero_ = nullptr;
    QPointer<QWidget> leaving_;
    QVBoxLayout* layout_;
};

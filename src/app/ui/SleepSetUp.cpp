#include "app/ui/SleepSetUp.hpp"

#include "app/ui/Notice.hpp"
#include "app/ui/Text.hpp"
#include "core/daemon/KeepAwake.hpp"
#include "core/panel/PanelTexts.hpp"

SleepSetUp::SleepSetUp(PanelContext& context, QWidget* owner, std::function<void()> changed)
    : context_(context), owner_(owner), changed_(std::move(changed)) {
    context_.lid.askSetUp([this, owner = owner_](const KeepAwake::SetUp& setUp) {
        if (!owner) return;
        state_.ready = setUp.done == true;
        changed_();
    });
}

void SleepSetUp::run() {
    if (state_.busy) return;
    state_.busy = true;
    changed_();
    context_.lid.installSudoers([this, owner = owner_, &lid = context_.lid](bool installed) {
        if (!owner) return;
        state_ = {.ready = installed, .busy = false};
        // The session asked the system again before it answered: a no it could not get says why.
        if (!installed) {
            const KeepAwake::SetUp known = lid.setUpState();
            state_.failure = PanelTexts::setUpFailedNote(known.done ? std::nullopt : std::optional(known.unknownBecause));
        }
        changed_();
        // After the page shows it, so that it comes after the control that took the keyboard.
        Notice::say(*owner, q(state_.failure.value_or(PanelTexts::keepAwakeReady)), context_.main);
    });
}

#include "app/ui/Notice.hpp"

#include "app/ui/AccessibleApplication.hpp"
#include "platform/process/Executor.hpp"

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace Notice {

namespace {

constexpr const char* noticeName = "notice";
// Notices a window keeps shown at once.
constexpr qsizetype noticesKept = 4;

// Nameless: Orca leaves out of the braille line and the saved message a label whose text the
// notification's own name holds. It lies outside its window, where a review of the window, which
// reads what lies inside it, does not find it; nobody sees it.
class Shown final : public QWidget {
public:
    Shown(QWidget& window, const QString& text) : QWidget(&window) {
        setObjectName(noticeName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        AccessibleApplication::present(*this, QAccessible::Notification, {});
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->adjustSize();
        resize(label->size());
        move(-width() - 100, 0);
    }

protected:
    // However it was hidden, it has been said.
    void hideEvent(QHideEvent*) override { deleteLater(); }
};

}  // namespace

void say(QWidget& within, const QString& text, Executor& main) {
    if (!within.isVisible()) return;
    QWidget* window = within.window();
    QList<QWidget*> shown;
    for (QWidget* notice : window->findChildren<QWidget*>(noticeName, Qt::FindDirectChildrenOnly))
        if (notice->isVisible()) shown.append(notice);
    for (qsizetype i = 0; i + noticesKept <= shown.size(); ++i) shown[i]->hide();
    auto* notice = new Shown(*window, text);
    notice->show();
    main.postAfter(shownSeconds, [notice = QPointer<QWidget>(notice)] {
        if (notice) notice->hide();
    });
}

}  // namespace Notice

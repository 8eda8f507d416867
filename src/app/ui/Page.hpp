#pragma once
#include "app/ui/PanelContext.hpp"

#include <QString>

#include <functional>
#include <string>

class QObject;
class QPainter;
class QScrollArea;
class QWidget;

// What the panel's pages and the first-run window share.
namespace Page {

// Many requests, one redraw on the next turn of the loop (the model publishes field by field).
class RedrawLater {
public:
    RedrawLater(QObject* owner, std::function<void()> redraw) : owner_(owner), redraw_(std::move(redraw)) {}
    void request();

private:
    QObject* owner_;
    std::function<void()> redraw_;
    bool pending_ = false;
};

// A vertical scroll area without frame, bars or background of its own.
QScrollArea* scrollArea(QWidget* parent);
// The ember-and-violet glow across the top: centred a tenth of `frameHeight` above the top.
void paintTopGlow(QPainter& painter, qreal width, qreal frameHeight, qreal radius);
// `redraw` each time the model publishes, for as long as `page` lives.
void redrawOnPublish(PanelContext& context, QObject* page, std::function<void()> redraw);
// A permission row: a check mark once granted, else a pill (`allow`) that asks for it.
QWidget* grantRow(PanelContext& context, const QString& icon, const QString& title, const QString& detail,
                  bool granted, const QString& allow, const std::string& key);

}  // namespace Page

#pragma once

class QWidget;

namespace TabOrder {

// `next` takes the place of `old` (which goes) in the order Tab visits: a widget that joins a
// window joins the end of its focus chain, so a control made in place of another would otherwise
// hand Tab on to the window's first control, passing the rest of the page.
void takePlace(QWidget& old, QWidget& next);

}  // namespace TabOrder

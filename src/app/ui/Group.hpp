#pragma once
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

// A card of rows on the raised colour with an optional caption above and an optional note
// below (an empty note still keeps its line), and below the note, while there is one, a failure
// in the failure colour. Items added are divided by 50 px hairlines. What changes is changed in
// place, so that the keyboard stays where it is.
class Group final : public QWidget {
public:
    Group(const QString& title, const std::optional<QString>& note, QWidget* parent = nullptr);
    void add(QWidget* item);
    void setNote(const std::optional<QString>& note);
    void setFailure(const std::optional<QString>& failure);
    // Shows or hides an item added, with the hairline above it.
    void setShown(QWidget* item, bool shown);

private:
    QWidget* card_;
    QVBoxLayout* rows_;
    QLabel* note_;
    QLabel* failure_;
};

#pragma once
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// A card of rows on the raised colour with an optional caption above and an optional note
// below (an empty note still keeps its line). Items added are divided by 50 px hairlines.
class Group final : public QWidget {
public:
    Group(const QString& title, const std::optional<QString>& note, QWidget* parent = nullptr);
    void add(QWidget* item);

private:
    QWidget* card_;
    QVBoxLayout* rows_;
};

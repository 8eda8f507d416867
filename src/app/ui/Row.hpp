#pragma once
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class IconTile;
class QAbstractButton;
class QLabel;

// A list row: a tinted icon tile, the title with an optional detail line, an optional value
// and a trailing control, else a chevron when a click does something and there is nothing
// else at its end. The whole row takes clicks when it has an action: it is then a button named
// by its title and described by its detail and value, which the keyboard reaches and presses;
// without one a click does nothing and the row is only its texts, while the trailing control
// stays usable: named by the row's title and described by its detail when it has no text of its
// own (a switch), else described by the title.
class Row final : public QWidget {
public:
    struct Fields {
        QString icon;
        QString title;
        std::optional<QString> detail;
        std::optional<QString> value;
        bool danger = false;            // a destructive or final action, in the failure colour
        QWidget* trailing = nullptr;    // the row takes it over
        std::function<void()> action;
    };

    explicit Row(Fields fields, QWidget* parent = nullptr);
    bool hasChevron() const { return chevron_; }
    QString title() const;
    // A new title, icon, detail (of a row made with one), value (likewise) or trailing control
    // in place, so that the keyboard stays where it is; a new trailing control takes the keyboard
    // when the old one had it.
    void setTitle(const QString& title);
    void setIcon(const QString& icon);
    void setDetail(const QString& detail);
    void setValue(const QString& value);
    void setTrailing(QWidget* trailing);
    // The button that runs the action, null without one.
    QAbstractButton* button() const { return button_; }

private:
    void adopt(QWidget& trailing);
    QString description() const;
    void redescribe();

    bool chevron_ = false;
    QAbstractButton* button_ = nullptr;
    IconTile* icon_;
    QLabel* title_;
    QLabel* detail_ = nullptr;
    QLabel* value_ = nullptr;
    QWidget* trailing_ = nullptr;
};

// The row's icon in a 28 x 28 tile of its colour at 0.1.
class IconTile final : public QWidget {
public:
    IconTile(QString icon, QColor colour, QWidget* parent = nullptr);
    void setIcon(const QString& icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    QColor colour_;
};

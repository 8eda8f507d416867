#pragma once
#include <QString>
#include <QWidget>

#include <functional>

// The 40 px header of a pushed page: a back arrow at the left (when there is somewhere to go
// back to) and the title centred over the whole bar.
class Chrome final : public QWidget {
public:
    Chrome(std::function<void()> back, const QString& title, QWidget* parent = nullptr);
    QWidget* backButton() const { return backButton_; }

private:
    QWidget* backButton_ = nullptr;
};

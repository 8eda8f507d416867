#pragma once
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Log;
class QDBusServiceWatcher;

// The tray's item as a StatusNotifierItem of our own on the session bus: unlike Qt's, it hands
// on the point the tray host names with an activation, and carries an icon name (which hosts
// draw in their panel's colour) besides its pixmaps and an overlay. It registers with the
// StatusNotifierWatcher, and again whenever one appears.
class StatusNotifierItem final : public QDBusVirtualObject {
public:
    struct Icon {
        QString name;                 // a themed icon, for hosts that have it
        std::vector<QImage> pixmaps;  // for hosts that draw what they are given
        std::vector<QImage> overlay;  // drawn over either; none when empty
    };

    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* path = "/StatusNotifierItem";

    // `activated` gets the point the host names, in the screen's own pixels, on this object's
    // thread.
    StatusNotifierItem(QDBusConnection bus, QString title, Log& log, std::function<void(QPoint)> activated);
    ~StatusNotifierItem() override;

    // A watcher answers on the bus, so an item would show.
    static bool hostPresent(QDBusConnection& bus);
    // Exports the item and registers it; false when the bus refused the object or the name.
    bool start();
    void setIcon(Icon icon);

    QString introspect(const QString& path) const override;
    // On the bus's thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QVariant property(const QString& name) const;
    void registerWithWatcher();
    void emitSignal(const char* name);

    QDBusConnection bus_;
    QString title_;
    Log& log_;
    std::function<void(QPoint)> activated_;
    QString service_;  // empty until exported
    mutable std::mutex mutex_;  // the icon, read by the bus's thread
    Icon icon_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
};

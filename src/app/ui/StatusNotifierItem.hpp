#pragma once
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Log;
class QDBusServiceWatcher;

// The tray's item as a StatusNotifierItem of our own on the session bus: unlike Qt's, it hands
// on the point the tray host names with an activation, and carries icon names (which hosts
// draw in their panel's colour) besides its pixmaps. It stays exported for as long as it
// lives, registers with every StatusNotifierWatcher that takes the watcher's name (a panel
// often starts after us, or restarts), and follows whether a tray host shows what the watcher
// holds.
class StatusNotifierItem final : public QDBusVirtualObject {
public:
    struct Icon {
        QString name;                 // a themed icon, for hosts that have it
        std::vector<QImage> pixmaps;  // for hosts that draw what they are given
        QString overlayName;          // a themed icon drawn over either; none when empty
        std::vector<QImage> overlay;  // the same as pixmaps
    };
    // What the desktop does with the item.
    enum class Shown {
        asking,     // the bus has not said yet
        noWatcher,  // no watcher: this desktop has no tray of this kind now
        noHost,     // a watcher, but no tray host shows its items
        shown,
    };

    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcherPath = "/StatusNotifierWatcher";
    static constexpr const char* path = "/StatusNotifierItem";

    // `activated` gets the point the host names, in the screens' own pixels, and `changed`
    // runs when `shown()` changed; both on the object's thread, where calls from the bus
    // arrive too.
    StatusNotifierItem(QDBusConnection bus, QString title, Log& log, std::function<void(QPoint)> activated,
                       std::function<void()> changed);
    ~StatusNotifierItem() override;

    // Exports the item and starts following the watcher; false when the bus refused the
    // object or the name.
    bool start();
    Shown shown() const;
    void setIcon(Icon icon);
    // The tooltip's text under the title; hosts are told when it changes.
    void setToolTip(QString text);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    struct Property {
        const char* name;
        const char* type;  // its D-Bus signature
        QVariant (*value)(const StatusNotifierItem& item);
    };
    static const std::vector<Property>& properties();
    QVariant property(const QString& name) const;
    void followWatcher(const QString& owner);
    void registerWithWatcher();
    void readHost();
    void emitSignal(const char* name);

    QDBusConnection bus_;
    QString title_;
    Log& log_;
    std::function<void(QPoint)> activated_;
    std::function<void()> changed_;
    QString service_;  // empty until exported
    Icon icon_;
    QString toolTip_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::optional<QString> watcherOwner_;  // empty while none owns the name; nothing until known
    std::optional<bool> host_;             // nothing until the watcher answered
    // The watcher's signals that a host came or went start it; it reads the property again.
    QTimer hostChanged_;
};

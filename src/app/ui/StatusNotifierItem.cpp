#include "app/ui/StatusNotifierItem.hpp"

#include "core/entry/Setup.hpp"
#include "platform/Log.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QtEndian>

namespace {

const QString interface = "org.kde.StatusNotifierItem";

// An image as the protocol carries it: width, height and ARGB32 words in network byte order.
struct DBusImage {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using DBusImages = QList<DBusImage>;

struct DBusToolTip {
    QString icon;
    DBusImages images;
    QString title;
    QString text;
};

}  // namespace

Q_DECLARE_METATYPE(DBusImage)
Q_DECLARE_METATYPE(DBusToolTip)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const DBusImage& image) {
    argument.beginStructure();
    argument << image.width << image.height << image.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusImage& image) {
    argument.beginStructure();
    argument >> image.width >> image.height >> image.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusToolTip& tip) {
    argument.beginStructure();
    argument << tip.icon << tip.images << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusToolTip& tip) {
    argument.beginStructure();
    argument >> tip.icon >> tip.images >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

DBusImages dbusImages(const std::vector<QImage>& images) {
    DBusImages out;
    for (const QImage& image : images) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        DBusImage each{argb.width(), argb.height(), QByteArray(argb.width() * argb.height() * 4, '\0')};
        auto* words = reinterpret_cast<quint32*>(each.bytes.data());
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x) words[y * argb.width() + x] = qToBigEndian(quint32(argb.pixel(x, y)));
        out.push_back(std::move(each));
    }
    return out;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString title, Log& log,
                                       std::function<void(QPoint)> activated, std::function<void()> changed)
    : bus_(std::move(bus)), title_(std::move(title)), log_(log), activated_(std::move(activated)),
      changed_(std::move(changed)) {
    qDBusRegisterMetaType<DBusImage>();
    qDBusRegisterMetaType<DBusImages>();
    qDBusRegisterMetaType<DBusToolTip>();
    hostChanged_.setSingleShot(true);
    hostChanged_.setInterval(0);
    QObject::connect(&hostChanged_, &QTimer::timeout, this, [this] { readHost(); });
}

StatusNotifierItem::~StatusNotifierItem() {
    if (service_.isEmpty()) return;
    bus_.unregisterService(service_);
    bus_.unregisterObject(path);
}

bool StatusNotifierItem::start() {
    const QString service = QString("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    if (!bus_.registerVirtualObject(path, this)) return false;
    if (!bus_.registerService(service)) {
        bus_.unregisterObject(path);
        return false;
    }
    service_ = service;
    watcher_ = std::make_unique<QDBusServiceWatcher>(watcherService, bus_, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                     [this](const QString&, const QString&, const QString& owner) { followWatcher(owner); });
    // QtDBus calls a slot by name only: the timer's start() stands for one of ours.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus_.connect(watcherService, watcherPath, watcherService, signal, &hostChanged_, SLOT(start()));
    // Asked after the watch began, so a watcher that comes meanwhile is not missed.
    QDBusMessage owner = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "GetNameOwner");
    owner << QString(watcherService);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(owner), this);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<QString> reply = *done;
        // No owner answers with an error.
        if (!watcherOwner_) followWatcher(reply.isValid() ? reply.value() : QString());
        done->deleteLater();
    });
    return true;
}

StatusNotifierItem::Shown StatusNotifierItem::shown() const {
    if (!watcherOwner_) return Shown::asking;
    if (watcherOwner_->isEmpty()) return Shown::noWatcher;
    if (!host_) return Shown::asking;
    return *host_ ? Shown::shown : Shown::noHost;
}

// A new watcher knows nothing of us: register with it and ask whether a host shows its items.
void StatusNotifierItem::followWatcher(const QString& owner) {
    if (watcherOwner_ == owner) return;
    watcherOwner_ = owner;
    host_.reset();
    if (!owner.isEmpty()) {
        registerWithWatcher();
        readHost();
    }
    changed_();
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                                       "RegisterStatusNotifierItem");
    call << service_;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        if (done->isError())
            log_.write("RevedOzovez: the tray did not take the item: " + done->error().message().toStdString());
        done->deleteLater();
    });
}

// As Qt's own tray icon judges it: a watcher that cannot say a host is registered shows nothing.
void StatusNotifierItem::readHost() {
    QDBusMessage get =
        QDBusMessage::createMethodCall(watcherService, watcherPath, "org.freedesktop.DBus.Properties", "Get");
    get << QString(watcherService) << QString("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (!watcherOwner_ || watcherOwner_->isEmpty()) return;  // gone meanwhile
        const QDBusPendingReply<QDBusVariant> reply = *done;
        const bool host = reply.isValid() && reply.value().variant().toBool();
        if (host_ == host) return;
        host_ = host;
        changed_();
    });
}

void StatusNotifierItem::setIcon(Icon icon) {
    icon_ = std::move(icon);
    if (service_.isEmpty()) return;
    emitSignal("NewIcon");
    emitSignal("NewOverlayIcon");
}

void StatusNotifierItem::setToolTip(QString text) {
    if (text == toolTip_) return;
    toolTip_ = std::move(text);
    if (!service_.isEmpty()) emitSignal("NewToolTip");
}

void StatusNotifierItem::emitSignal(const char* name) {
    bus_.send(QDBusMessage::createSignal(path, interface, name));
}

// Each property once: its name, its D-Bus type and how its value is read.
const std::vector<StatusNotifierItem::Property>& StatusNotifierItem::properties() {
    using Item = StatusNotifierItem;
    static const std::vector<Property> table{
        {"Category", "s", [](const Item&) -> QVariant { return QString("ApplicationStatus"); }},
        {"Id", "s", [](const Item&) -> QVariant { return QString(Setup::label); }},
        {"Title", "s", [](const Item& item) -> QVariant { return item.title_; }},
        {"Status", "s", [](const Item&) -> QVariant { return QString("Active"); }},
        {"WindowId", "i", [](const Item&) -> QVariant { return 0; }},
        {"IconName", "s", [](const Item& item) -> QVariant { return item.icon_.name; }},
        {"IconPixmap", "a(iiay)", [](const Item& item) { return QVariant::fromValue(dbusImages(item.icon_.pixmaps)); }},
        {"OverlayIconName", "s", [](const Item& item) -> QVariant { return item.icon_.overlayName; }},
        {"OverlayIconPixmap", "a(iiay)", [](const Item& item) { return QVariant::fromValue(dbusImages(item.icon_.overlay)); }},
        {"AttentionIconName", "s", [](const Item&) -> QVariant { return QString(); }},
        {"AttentionIconPixmap", "a(iiay)", [](const Item&) { return QVariant::fromValue(DBusImages{}); }},
        {"AttentionMovieName", "s", [](const Item&) -> QVariant { return QString(); }},
        {"ToolTip", "(sa(iiay)ss)",
         [](const Item& item) { return QVariant::fromValue(DBusToolTip{{}, {}, item.title_, item.toolTip_}); }},
        {"ItemIsMenu", "b", [](const Item&) -> QVariant { return false; }},
        {"Menu", "o", [](const Item&) { return QVariant::fromValue(QDBusObjectPath("/NO_DBUSMENU")); }},
        {"IconThemePath", "s", [](const Item&) -> QVariant { return QString(); }},
    };
    return table;
}

QVariant StatusNotifierItem::property(const QString& name) const {
    for (const Property& each : properties())
        if (name == each.name) return each.value(*this);
    return {};
}

bool StatusNotifierItem::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (message.interface() == "org.freedesktop.DBus.Properties") {
        if (member == "Get" && arguments.size() == 2 && arguments[0].toString() == interface) {
            const QVariant value = property(arguments[1].toString());
            if (!value.isValid())
                return connection.send(message.createErrorReply(QDBusError::UnknownProperty, arguments[1].toString()));
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        }
        if (member == "GetAll" && arguments.size() == 1) {
            QVariantMap all;
            if (arguments[0].toString() == interface)
                for (const Property& each : properties()) all.insert(each.name, each.value(*this));
            return connection.send(message.createReply(all));
        }
        return false;
    }
    if (message.interface() != interface) return false;
    if (member == "Activate") {
        if (message.signature() != "ii")
            return connection.send(message.createErrorReply(QDBusError::InvalidArgs, "Activate takes x and y (ii)"));
        // The reply goes out first: a host that waits for it is not held while the panel is
        // built and its popup grabs the pointer.
        const bool replied = connection.send(message.createReply());
        activated_(QPoint(arguments[0].toInt(), arguments[1].toInt()));
        return replied;
    }
    // No menu, no second action, nothing to scroll: answered, and nothing happens.
    if (member == "SecondaryActivate" || member == "ContextMenu" || member == "Scroll")
        return connection.send(message.createReply());
    return false;
}

QString StatusNotifierItem::introspect(const QString&) const {
    QString text = "<interface name=\"org.kde.StatusNotifierItem\">";
    for (const Property& each : properties())
        text += QString("<property name=\"%1\" type=\"%2\" access=\"read\"/>").arg(each.name, each.type);
    return text +
           "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
           "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
           "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
           "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
           "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
           "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
           "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
           "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
           "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewAttentionIcon\"/>"
           "<signal name=\"NewOverlayIcon\"/><signal name=\"NewToolTip\"/>"
           "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
           "</interface>";
}

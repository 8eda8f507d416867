#include "app/ui/StatusNotifierItem.hpp"

#include "platform/Log.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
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

const QStringList& propertyNames() {
    static const QStringList names{"Category",          "Id",          "Title",           "Status",
                                   "WindowId",          "IconName",    "IconPixmap",      "OverlayIconName",
                                   "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap",
                                   "AttentionMovieName", "ToolTip",    "ItemIsMenu",      "Menu",
                                   "IconThemePath"};
    return names;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString title, Log& log,
                                       std::function<void(QPoint)> activated)
    : bus_(std::move(bus)), title_(std::move(title)), log_(log), activated_(std::move(activated)) {
    qDBusRegisterMetaType<DBusImage>();
    qDBusRegisterMetaType<DBusImages>();
    qDBusRegisterMetaType<DBusToolTip>();
}

StatusNotifierItem::~StatusNotifierItem() {
    if (service_.isEmpty()) return;
    bus_.unregisterService(service_);
    bus_.unregisterObject(path);
}

bool StatusNotifierItem::hostPresent(QDBusConnection& bus) {
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(watcherService);
}

bool StatusNotifierItem::start() {
    const QString service = QString("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    if (!bus_.registerVirtualObject(path, this)) return false;
    if (!bus_.registerService(service)) {
        bus_.unregisterObject(path);
        return false;
    }
    service_ = service;
    // A watcher that starts (again) after us must be told of the item too.
    watcher_ = std::make_unique<QDBusServiceWatcher>(watcherService, bus_, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] { registerWithWatcher(); });
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, "/StatusNotifierWatcher", watcherService,
                                                       "RegisterStatusNotifierItem");
    call << service_;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        if (done->isError())
            log_.write("RevedOzovez: the tray did not take the item: " + done->error().message().toStdString());
        done->deleteLater();
    });
}

void StatusNotifierItem::setIcon(Icon icon) {
    {
        std::lock_guard lock(mutex_);
        icon_ = std::move(icon);
    }
    if (service_.isEmpty()) return;
    emitSignal("NewIcon");
    emitSignal("NewOverlayIcon");
}

void StatusNotifierItem::emitSignal(const char* name) {
    bus_.send(QDBusMessage::createSignal(path, interface, name));
}

QVariant StatusNotifierItem::property(const QString& name) const {
    std::lock_guard lock(mutex_);
    if (name == "Category") return QString("ApplicationStatus");
    if (name == "Id") return QString("com.revedozovez.companion");
    if (name == "Title") return title_;
    if (name == "Status") return QString("Active");
    if (name == "WindowId") return 0;
    if (name == "IconName") return icon_.name;
    if (name == "IconPixmap") return QVariant::fromValue(dbusImages(icon_.pixmaps));
    if (name == "OverlayIconPixmap") return QVariant::fromValue(dbusImages(icon_.overlay));
    if (name == "AttentionIconPixmap") return QVariant::fromValue(DBusImages{});
    if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName" ||
        name == "IconThemePath")
        return QString();
    if (name == "ToolTip") return QVariant::fromValue(DBusToolTip{{}, {}, title_, {}});
    if (name == "ItemIsMenu") return false;
    if (name == "Menu") return QVariant::fromValue(QDBusObjectPath("/NO_DBUSMENU"));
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
                for (const QString& name : propertyNames()) all.insert(name, property(name));
            return connection.send(message.createReply(all));
        }
        return false;
    }
    if (message.interface() != interface) return false;
    if (member == "Activate" && arguments.size() == 2) {
        const QPoint at(arguments[0].toInt(), arguments[1].toInt());
        // On the loop this object lives on, whichever thread the bus delivers from.
        QMetaObject::invokeMethod(this, [this, at] { activated_(at); }, Qt::QueuedConnection);
        return connection.send(message.createReply());
    }
    // No menu, no second action, nothing to scroll: answered, and nothing happens.
    if (member == "SecondaryActivate" || member == "ContextMenu" || member == "Scroll")
        return connection.send(message.createReply());
    return false;
}

QString StatusNotifierItem::introspect(const QString&) const {
    return "<interface name=\"org.kde.StatusNotifierItem\">"
           "<property name=\"Category\" type=\"s\" access=\"read\"/>"
           "<property name=\"Id\" type=\"s\" access=\"read\"/>"
           "<property name=\"Title\" type=\"s\" access=\"read\"/>"
           "<property name=\"Status\" type=\"s\" access=\"read\"/>"
           "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
           "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
           "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
           "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
           "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
           "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
           "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
           "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
           "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
           "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
           "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
           "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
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

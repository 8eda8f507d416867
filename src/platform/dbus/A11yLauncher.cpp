#include "platform/dbus/A11yLauncher.hpp"

#include <gio/gio.h>

#include <memory>

namespace A11yLauncher {

namespace {

Outcome outcome(GVariant* reply, const GError* error) {
    Outcome result;
    result.answered = reply != nullptr;
    if (error) {
        result.error = error->message;
        result.timedOut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        result.absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    }
    if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) result.flag = g_variant_get_boolean(value);
        g_variant_unref(value);
    }
    if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        result.address = address;
    }
    return result;
}

void call(const char* interface, const char* method, GVariant* parameters, GDBusCallFlags flags, int timeoutMs,
          Done done) {
    GError* noBus = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &noBus);
    if (!bus) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        Outcome none = outcome(nullptr, noBus);
        none.absent = true;
        g_error_free(noBus);
        return done(none);
    }
    g_dbus_connection_call(
        bus, "org.a11y.Bus", "/org/a11y/bus", interface, method, parameters, nullptr, flags, timeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Done> answered(static_cast<Done*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            (*answered)(outcome(reply, error));
            if (reply) g_variant_unref(reply);
            if (error) g_error_free(error);
        },
        new Done(std::move(done)));
    g_object_unref(bus);
}

}  // namespace

void askEnabled(int timeoutMs, Done done) {
    call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
         G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, std::move(done));
}

void switchOn(int timeoutMs, Done done) {
    call("org.freedesktop.DBus.Properties", "Set",
         g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), G_DBUS_CALL_FLAGS_NONE,
         timeoutMs, std::move(done));
}

void askAddress(int timeoutMs, Done done) {
    call("org.a11y.Bus", "GetAddress", nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, std::move(done));
}

}  // namespace A11yLauncher

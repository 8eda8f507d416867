#include "ApplyParseOut.hpp"

bool applyTo(Store& store, const ParseOut& out) {
    bool written = true;
    const bool committed = store.transaction([&] {
        for (const auto& event : out.drops) written = store.remove(event) && written;
        for (const auto& event : out.events) written = store.upsert(event) && written;
        for (const auto& [session, fields] : out.meta) written = store.mergeMeta(session, fields) && written;
    });
    return committed && written;
}

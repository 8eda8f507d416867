#include "kit/store/Event.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

Event::Event(std::string ts_, std::string agent_, std::string session_, std::string type_,
             std::string status_, std::optional<std::string> title_, Src src_)
    : ts(std::move(ts_)),
      agent(std::move(agent_)),
      session(std::move(session_)),
      type(std::move(type_)),
      status(std::move(status_)),
      title(std::move(title_)),
      src(std::move(src_)) {}

std::string Event::sourceKey() const { return src.kind + "|" + session + "|" + src.ref; }

namespace {

template <class T>
void keepStoredElseIncoming(std::optional<T>& stored, const std::optional<T>& incoming) {
    if (!stored) stored = incoming;
}

template <class T>
void takeIncomingWhenPresent(std::optional<T>& stored, const std::optional<T>& incoming) {
    if (incoming) stored = incoming;
}

}  // namespace

void Event::merge(const Event& incoming) {
    if (incoming.status != "running") status = incoming.status;
    takeIncomingWhenPresent(end_ts, incoming.end_ts);
    if (type == "tool" && incoming.type != "tool") type = incoming.type;
    keepStoredElseIncoming(title, incoming.title);
    keepStoredElseIncoming(app, incoming.app);
    keepStoredElseIncoming(bundle, incoming.bundle);
    takeIncomingWhenPresent(target, incoming.target);
    keepStoredElseIncoming(point, incoming.point);
    keepStoredElseIncoming(frame, incoming.frame);
    keepStoredElseIncoming(frame_hi, incoming.frame_hi);
    keepStoredElseIncoming(turn, incoming.turn);
    keepStoredElseIncoming(parent, incoming.parent);
    if (agent == "unknown") agent = incoming.agent;
    if (session.empty()) session = incoming.session;
    for (const auto& [key, value] : incoming.detail) detail.insert_or_assign(key, value);
}

Date Event::start() const { return Time::parse(ts).value_or(Time::distantPast); }

std::optional<Date> Event::end() const {
    if (!end_ts) return std::nullopt;
    return Time::parse(*end_ts);
}

std::optional<double> Event::durationMs() const {
    if (auto found = detail.find("duration_ms"); found != detail.end()) {
        if (auto number = found->second.number()) return number;
    }
    auto endDate = end();
    if (!endDate) return std::nullopt;
    double ms = double(endDate->ms - start().ms);
    return ms > 0 ? ms : 0.0;
}

template <class J>
std::optional<J> Event::toJson() const {
    J out = J::object();
    auto optional = [&out](const char* key, const std::optional<std::string>& value) {
        if (value) out[key] = *value;
    };
    out["v"] = v;
    out["id"] = id;
    out["ts"] = ts;
    optional("end_ts", end_ts);
    out["agent"] = agent;
    out["session"] = session;
    optional("turn", turn);
    optional("parent", parent);
    out["type"] = type;
    out["status"] = status;
    optional("title", title);
    optional("app", app);
    optional("bundle", bundle);
    optional("target", target);
    if (point) {
        J coordinates = J::array();
        for (double coordinate : *point) {
            auto number = JSON::n(coordinate).toJson<J>();
            if (!number) return std::nullopt;
            coordinates.push_back(std::move(*number));
        }
        out["point"] = std::move(coordinates);
    }
    optional("frame", frame);
    optional("frame_hi", frame_hi);
    auto details = ::toJson<J>(detail);
    if (!details) return std::nullopt;
    out["detail"] = std::move(*details);
    J source = J::object();
    source["kind"] = src.kind;
    source["ref"] = src.ref;
    out["src"] = std::move(source);
    return out;
}

template std::optional<nlohmann::json> Event::toJson() const;
template std::optional<nlohmann::ordered_json> Event::toJson() const;

std::optional<std::string> Event::encode() const {
    auto form = toJson<nlohmann::ordered_json>();
    if (!form) return std::nullopt;
    return jsonText(*form);
}

namespace {

// Reads the keys of one JSON object; the first wrong key marks the whole record failed.
class RecordReader {
public:
    explicit RecordReader(const nlohmann::json& object) : object_(object) {}

    bool ok() const { return ok_; }

    std::string text(const char* key) {
        const auto* value = find(key);
        if (!value || !value->is_string()) return fail<std::string>();
        return value->get<std::string>();
    }

    std::optional<std::string> optionalText(const char* key) {
        const auto* value = find(key);
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_string()) return fail<std::optional<std::string>>();
        return value->get<std::string>();
    }

    std::int64_t integer(const char* key) {
        const auto* value = find(key);
        if (!value) return fail<std::int64_t>();
        if (value->is_number_unsigned()) {
            auto number = value->get<std::uint64_t>();
            if (number > std::uint64_t(INT64_MAX)) return fail<std::int64_t>();
            return std::int64_t(number);
        }
        if (value->is_number_integer()) return value->get<std::int64_t>();
        if (value->is_number_float()) {
            double number = value->get<double>();
            bool whole = std::trunc(number) == number && std::fabs(number) < 9.2e18;
            return whole ? std::int64_t(number) : fail<std::int64_t>();
        }
        return fail<std::int64_t>();
    }

    std::optional<std::vector<double>> optionalNumbers(const char* key) {
        const auto* value = find(key);
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_array()) return fail<std::optional<std::vector<double>>>();
        std::vector<double> numbers;
        for (const auto& element : *value) {
            if (!element.is_number()) return fail<std::optional<std::vector<double>>>();
            numbers.push_back(element.get<double>());
        }
        return numbers;
    }

    JSONMap map(const char* key) {
        const auto* value = find(key);
        auto read = value ? jsonMap(*value) : std::nullopt;
        if (!read) return fail<JSONMap>();
        return std::move(*read);
    }

    Src source(const char* key) {
        const auto* value = find(key);
        if (!value || !value->is_object()) return fail<Src>();
        RecordReader inner(*value);
        Src read{inner.text("kind"), inner.text("ref")};
        if (!inner.ok()) return fail<Src>();
        return read;
    }

private:
    const nlohmann::json* find(const char* key) const {
        auto found = object_.find(key);
        return found == object_.end() ? nullptr : &*found;
    }

    template <class T>
    T fail() {
        ok_ = false;
        return T{};
    }

    const nlohmann::json& object_;
    bool ok_ = true;
};

}  // namespace

std::optional<Event> Event::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    RecordReader r(value);
    auto version = r.integer("v");
    auto id = r.text("id");
    Event event(r.text("ts"), r.text("agent"), r.text("session"), r.text("type"),
                r.text("status"), r.optionalText("title"), r.source("src"));
    event.v = version;
    event.id = std::move(id);
    event.end_ts = r.optionalText("end_ts");
    event.turn = r.optionalText("turn");
    event.parent = r.optionalText("parent");
    event.app = r.optionalText("app");
    event.bundle = r.optionalText("bundle");
    event.target = r.optionalText("target");
    event.point = r.optionalNumbers("point");
    event.frame = r.optionalText("frame");
    event.frame_hi = r.optionalText("frame_hi");
    event.detail = r.map("detail");
    if (!r.ok()) return std::nullopt;
    return event;
}

namespace {

std::string base36(std::uint64_t number) {
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    do {
        out.insert(out.begin(), digits[number % 36]);
        number /= 36;
    } while (number != 0);
    return out;
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string eventID(std::string_view ts, std::string_view key) {
    auto date = Time::parse(ts);
    std::uint64_t ms = date && date->ms > 0 ? std::uint64_t(date->ms) : 0;
    std::string time = base36(ms);
    if (time.size() < 10) time.insert(0, 10 - time.size(), '0');
    return time + "-" + base36(fnv1a(key));
}

#include "core/control/Residence.hpp"

#include "platform/process/Executor.hpp"

#include <utility>

Residence::Residence(Executor& executor, std::vector<Place> places,
                     std::function<void(const std::string& taker)> giveWay)
    : executor_(executor), places_(std::move(places)), giveWay_(std::move(giveWay)), problems_(places_.size()) {
    check();
}

void Residence::check() {
    for (std::size_t place = 0; place < places_.size(); ++place) {
        problems_[place] = places_[place].keep();
        // Taking the sockets back now would take them from the resident process.
        if (auto taker = places_[place].takenBy())
            return executor_.post(life_.guard([this, taker = *taker] { giveWay_(taker); }));
    }
    executor_.postAfter(checkSeconds, life_.guard([this] { check(); }));
}

std::vector<std::string> Residence::statusLines() const {
    std::vector<std::string> lines;
    for (std::size_t place = 0; place < places_.size(); ++place)
        if (problems_[place]) lines.push_back(places_[place].line + *problems_[place]);
    return lines;
}

#pragma once
#include "kit/store/Event.hpp"
#include "kit/summary/CommandText.hpp"
#include "kit/summary/SessionSummary.hpp"

#include <cstdio>
#include <string>
#include <vector>

// A heavy synthetic day for the recap benchmarks: 50,000 events in 40 sessions, 5,000 command
// cards of which a few hundred are git commands, file edits, prompts, web and computer use.
struct HeavyDay {
    std::vector<SessionSummary> blocks;
    std::vector<Event> events;
    std::vector<const Event*> list;  // where each event is, as the recap's readers take them
    HeavyDay(const HeavyDay&) = delete;  // `list` points into `events`

    // The time of second s of the day, UTC.
    std::string at(int second) const {
        char text[40];
        std::snprintf(text, sizeof text, "2025-10-%02dT%02d:%02d:%02d.000Z", day_, second / 3600 % 24,
                      second / 60 % 60, second % 60);
        return text;
    }
    int day_ = 26;

    // `day`: the day of October 2025 the events fall on.
    explicit HeavyDay(int sessions = 40, int eventsPerSession = 1250, int cardsPerSession = 125, int day = 26) {
        day_ = day;
        static const char* kinds[] = {"message", "tool", "file_edit", "terminal", "prompt", "web", "click", "file_read"};
        for (int s = 0; s < sessions; ++s) {
            const std::string session = "session-" + std::to_string(s);
            SessionSummary block;
            block.session = session;
            block.agent = s % 3 ? "claude-code" : "codex-cli";
            block.title = "Work on part " + std::to_string(s % 12);
            block.cwd_label = "project-" + std::to_string(s % 6);
            block.start = at(s * 1800);
            block.end = at(s * 1800 + 1700);
            block.id = session + "@" + block.start;
            block.cost_usd = 0.25 * s;
            block.counts = {{"message", eventsPerSession}};
            for (int c = 0; c < cardsPerSession; ++c) {
                CommandCard card;
                card.id = session + "-c" + std::to_string(c);
                card.ts = at(s * 1800 + c * 13);
                const bool git = c % 16 == 0;
                card.command = git ? "git commit -m \"Change " + std::to_string(c) + "\" && git push"
                                   : (c % 3 ? "npm test" : "ls -la src/" + std::to_string(c));
                card.full = card.command;
                card.category = commandCategory(card.command);
                card.status = c % 7 ? "ok" : "error";
                card.output = c % 7 ? "12 passed" : "Error: failed at step " + std::to_string(c % 40);
                block.cards.push_back(std::move(card));
            }
            for (int e = 0; e < eventsPerSession; ++e) {
                const std::string type = kinds[e % 8];
                Event event(at(s * 1800 + e), block.agent, session, type, "ok", std::nullopt,
                            Src{"bench", session + "-" + std::to_string(day) + "-" + std::to_string(e)});
                event.id = session + "-e" + std::to_string(e);
                if (type == "file_edit") {
                    event.detail["path"] = JSON::s("/src/file" + std::to_string(e % 97) + ".ts");
                    event.detail["added"] = JSON::n(e % 11);
                    event.detail["removed"] = JSON::n(e % 5);
                } else if (type == "terminal") {
                    const bool git = e % 64 == 3;
                    event.detail["command"] = JSON::s(git ? "git commit -m \"Edit " + std::to_string(e) + "\" && git push"
                                                          : "npm test");
                    event.detail["stdout_tail"] = JSON::s(git ? "1a2b3c4..5d6e7f8  main -> main" : "12 passed");
                } else if (type == "prompt") {
                    event.detail["text"] = JSON::s("Please look at the failing test number " + std::to_string(e));
                } else if (type == "web") {
                    event.detail["url"] = JSON::s("https://www.example" + std::to_string(e % 9) + ".com/page");
                } else if (type == "click") {
                    event.app = "Browser";
                    event.bundle = "org.example.browser";
                    if (e % 80 == 6) event.frame = "frame";
                } else if (type == "tool") {
                    event.detail["name"] = JSON::s("tool" + std::to_string(e % 5));
                }
                events.push_back(std::move(event));
            }
            blocks.push_back(std::move(block));
        }
        for (const Event& event : events) list.push_back(&event);
    }
};

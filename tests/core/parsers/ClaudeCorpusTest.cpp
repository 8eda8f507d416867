#include "core/parsers/ClaudeParser.hpp"

#include "Corpus.hpp"
#include "FakeApplications.hpp"
#include "TempDir.hpp"
#include "TestRedactor.hpp"
#include "kit/store/Store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

TEST(ClaudeCorpus, EveryTranscriptParsesWithoutABadLine) {
    const auto files = Corpus::claudeLogs();
    if (files.empty()) GTEST_SKIP() << "no Claude logs in the corpus folder " << Corpus::root();

    TempDir frames;
    FakeApplications applications;
    AppNames names(applications);
    std::map<std::string, int> eventsPerType;
    std::map<std::string, int> unknownKinds;
    int records = 0;
    for (const auto& path : files) {
        ClaudeParser parser(path, {frames.path(), frames.path(), names, testRedactor(frames.path())});
        std::ifstream file(path);
        std::string line;
        for (int number = 1; std::getline(file, line); ++number) {
            if (line.empty()) continue;
            const auto record = decodeRecord(line);
            ASSERT_TRUE(record) << path << ":" << number << " is a bad line";
            ++records;
            const ParseOut out = parser.feed(*record);
            for (const auto& event : out.events) {
                ++eventsPerType[event.type];
                EXPECT_TRUE(Store::enc(event)) << path << ":" << number << " gives an event the store cannot write";
            }
            for (const auto& [session, fields] : out.meta)
                EXPECT_TRUE(Store::enc(fields)) << path << ":" << number << " gives metadata the store cannot write";
            if (out.events.empty() && out.meta.empty() && !ClaudeParser::known().contains(ClaudeParser::kind(*record)))
                ++unknownKinds[ClaudeParser::kind(*record)];
        }
    }

    std::cout << files.size() << " Claude logs, " << records << " records\n";
    for (const auto& [type, count] : eventsPerType) std::cout << "  events of type " << type << ": " << count << "\n";
    for (const auto& [kind, count] : unknownKinds) std::cout << "  unknown record kind " << kind << ": " << count << "\n";
    if (unknownKinds.empty()) std::cout << "  no unknown record kinds\n";
    EXPECT_GT(eventsPerType["prompt"], 0);
    EXPECT_GT(eventsPerType["terminal"], 0);
}

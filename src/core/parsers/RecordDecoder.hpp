#pragma once
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string_view>

// Decodes log lines as `decodeRecord` does (a JSON object nested at most `maxRecordDepth`
// deep, else absent), several times faster: simdjson reads the line and its value is copied
// into the same record. A line simdjson does not take (not JSON, nested near the limit, a number
// out of its range, a surrogate escape) is left to `decodeRecord`, which has the last word.
//
// Keeps simdjson's buffers between lines; one decoder per thread.
class RecordDecoder {
public:
    RecordDecoder();
    ~RecordDecoder();
    RecordDecoder(const RecordDecoder&) = delete;
    RecordDecoder& operator=(const RecordDecoder&) = delete;

    std::optional<nlohmann::json> operator()(std::string_view line);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

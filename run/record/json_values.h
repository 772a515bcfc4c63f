#pragma once

#include <string>

#include <nlohmann/json.hpp>

// A value the system may not know, as the record and the events write it: null when absent.
inline nlohmann::ordered_json optional_json(const auto& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A text the system may not have: null when empty.
inline nlohmann::ordered_json text_or_null(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

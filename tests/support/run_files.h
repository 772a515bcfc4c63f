#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

// A fresh folder for one program run's events file and record, removed after the test.
class RunFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/bench-run-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        dir_ = dir;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string events_path() const { return dir_ + "/events.jsonl"; }
    std::string record_path() const { return dir_ + "/record.json"; }

    // Every line of the events file, each parsed on its own: each must be one JSON object.
    std::vector<nlohmann::json> events() const {
        std::ifstream file(events_path());
        std::vector<nlohmann::json> parsed;
        for (std::string line; std::getline(file, line);) {
            parsed.push_back(nlohmann::json::parse(line, nullptr, false));
            EXPECT_FALSE(parsed.back().is_discarded()) << "not one JSON object: " << line;
        }
        return parsed;
    }
    // Waits (a minute at most) until the events file holds `part` `times` times, while the
    // child runs.
    bool wait_for_in_events(ChildProcess& child, const std::string& part, std::size_t times = 1) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto found = [&] {
            std::ifstream file(events_path());
            std::stringstream text;
            text << file.rdbuf();
            return occurrences(text.str(), part) >= times;
        };
        while (!found() && child.running() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return found();
    }
    nlohmann::json record() const {
        std::ifstream file(record_path());
        return nlohmann::json::parse(file, nullptr, false);
    }

    std::string dir_;
};

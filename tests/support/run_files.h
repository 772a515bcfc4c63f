#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
    nlohmann::json record() const {
        std::ifstream file(record_path());
        return nlohmann::json::parse(file, nullptr, false);
    }

    std::string dir_;
};

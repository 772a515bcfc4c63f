/*
 * Builds a throwaway directory tree from a map of paths to file contents, so that code reading
 * system files can be pointed at root() instead. The tree lives as long as the object.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

// A temporary directory tree standing in for the root of /proc and /sys, removed at the end.
using Files = std::map<std::string, std::string>;

class FixtureTree {
public:
    explicit FixtureTree(const Files& files) {
        std::string dir = (std::filesystem::temp_directory_path() / "conditions-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("no temporary directory");
        root_ = dir;
        write(files);
    }
    ~FixtureTree() { std::filesystem::remove_all(root_); }
    void write(const Files& files) const {
        for (const auto& [path, text] : files) {
            // Paths must be relative: joining an absolute one would discard root_ and write
            // outside the tree. Writing an existing path again replaces its text.
            std::filesystem::create_directories((root_ / path).parent_path());
            std::ofstream(root_ / path) << text;
        }
    }
    std::string root() const { return root_.string(); }

private:
    std::filesystem::path root_;
};

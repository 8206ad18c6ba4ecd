#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/Base64.hpp"
#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/Task.hpp"

// Runs a task to its end in virtual time and gives its result.
template <class T>
T RunTask(Application& app, Task<T> task, double seconds = 120) {
    task.Start();
    app.RunUntil([&] { return task.IsDone(); }, seconds, 0.05f);
    EXPECT_TRUE(task.IsDone()) << "the task did not finish in " << seconds << " s of virtual time";
    if (!task.IsDone()) throw std::runtime_error("task did not finish");
    return task.Result();
}

// A token the client can read (it never checks the signature).
inline std::string MakeToken(const std::string& claimsJson) {
    return Base64::EncodeUrl(R"({"alg":"HS256","typ":"JWT"})") + "." + Base64::EncodeUrl(claimsJson) +
           ".c2ln";
}

// Keeps the log quiet and remembers its lines.
class LogCapture {
public:
    LogCapture() {
        Log::SetEcho(false);
        _id = Log::Subscribe([this](LogType, const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() {
        // A failing test shows what the code logged.
        if (::testing::Test::HasFailure()) {
            for (const auto& line : lines) std::printf("log: %s\n", line.c_str());
        }
        Log::Unsubscribe(_id);
        Log::SetEcho(true);
    }
    bool Has(const std::string& start) const {
        for (const auto& line : lines) {
            if (line.rfind(start, 0) == 0) return true;
        }
        return false;
    }
    std::vector<std::string> lines;

private:
    int _id = 0;
};

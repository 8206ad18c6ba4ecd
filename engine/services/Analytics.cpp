/*
 * Each design event is written as one JSON line to a local file that is opened, flushed and closed
 * per call, so no handle is held when the file is renamed to make room.
 */
#include "engine/services/Analytics.hpp"

#include <boost/json.hpp>
#include <cmath>
#include <fstream>
#include <system_error>

#include "base/Clock.hpp"
#include "base/Log.hpp"

namespace analytics {

LocalAnalytics::LocalAnalytics(std::filesystem::path folder, uintmax_t maxBytes, MillisClock clock)
    : _folder(std::move(folder)), _maxBytes(maxBytes), _clock(std::move(clock)) {
    if (!_clock) _clock = [] { return SystemClock::UtcMillis(); };
}

void LocalAnalytics::AddDesignEvent(const std::string& eventName, std::optional<float> value) {
    if (!_initialized) return;
    boost::json::object line;
    line["build"] = _build;
    line["dimension01"] = _dimension;
    line["event"] = eventName;
    // JSON has no infinities or not-a-number; such a value is kept as no value.
    if (value && std::isfinite(*value)) line["value"] = double(*value);
    line["time"] = _clock();
    const std::string text = boost::json::serialize(line) + "\n";

    std::error_code ec;
    std::filesystem::create_directories(_folder, ec);
    const std::filesystem::path file = File();
    const uintmax_t size = std::filesystem::exists(file, ec) ? std::filesystem::file_size(file, ec) : 0;
    // The new line counts before it is written: with a limit of 1000, a 950-byte file and a
    // 60-byte line rotate first, because 1010 passes 1000. An empty or absent file is not rotated,
    // so a line longer than the limit still gets written.
    if (!ec && size > 0 && size + text.size() > _maxBytes) std::filesystem::rename(file, RotatedFile(), ec);
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << text;
    out.flush();
    if (out) return;
    // Once per service: a full disk must not fill the log too.
    if (!_failureLogged) Log::Warning("analytics: cannot write {}", file.string());
    _failureLogged = true;
}

}  // namespace analytics

/*
 * Keeps the logged requests in memory in the order they were appended and renders them as text on
 * demand. Append, Clear and Format take the same mutex, so a rendering shows the log as it stood
 * between two changes.
 */
#include "request_log.h"

namespace qelvio {
namespace {

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes are read as unsigned: as a negative char, 0xB9 would index before the digits. Here
    // it gives 11 and 9, so "b9". An empty value gives no digits, leaving its keyword and a space.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

}  // namespace

void RequestLog::Append(LoggedRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
}

void RequestLog::Clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::string RequestLog::Format() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& r : requests_) {
        out += "begin\n";
        out += "method " + Hex(r.method) + "\n";
        out += "path " + Hex(r.path) + "\n";
        out += "target " + Hex(r.target) + "\n";
        out += "version " + Hex(r.version) + "\n";
        out += "remote_port " + std::to_string(r.remotePort) + "\n";
        out += "remote_addr " + Hex(r.remoteAddr) + "\n";
        for (const auto& [name, value] : r.headers) out += "header " + Hex(name) + " " + Hex(value) + "\n";
        out += "body " + Hex(r.body) + "\n";
        for (const auto& [name, value] : r.form) out += "field " + Hex(name) + " " + Hex(value) + "\n";
        if (!r.fault.empty()) out += "fault " + Hex(r.fault) + "\n";
        out += "end\n";
    }
    return out;
}

}  // namespace qelvio

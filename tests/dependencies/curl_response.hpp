#pragma once

// A response as libcurl's callbacks collect it in the dependency tests: the body and the headers, names in lower case.

#include <cctype>
#include <cstddef>
#include <map>
#include <string>

struct Response {
    long status { 0 };
    std::string body;
    std::map<std::string, std::string> headers;
};

inline std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<Response*>(user)->body.append(data, size * count);
    return size * count;
}

// libcurl hands each header line with its CRLF; names are folded to lower case as HTTP treats them.
inline std::size_t record_header(char* data, std::size_t size, std::size_t count, void* user)
{
    std::string line(data, size * count);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto value_start = line.find_first_not_of(' ', colon + 1);
        auto value_end = line.find_last_not_of("\r\n");
        static_cast<Response*>(user)->headers[name]
            = value_start <= value_end ? line.substr(value_start, value_end - value_start + 1) : "";
    }
    return size * count;
}

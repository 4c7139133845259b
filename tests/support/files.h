// Reading and writing whole files in tests, as bytes or as a string; a file
// that cannot be written fails the running test.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

typedef std::vector<unsigned char> Bytes;

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), (std::streamsize)data.size());
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

inline void WriteAll(const std::string& path, const Bytes& data) {
    WriteFile(path, std::string(data.begin(), data.end()));
}

}  // namespace testsupport

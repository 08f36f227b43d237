#include "fixtures.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

TTempDir::~TTempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

void WriteBytes(const std::string &path, const TBytes &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write fixture " + path);
}

TBytes ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    in.seekg(0, std::ios::end);
    TBytes bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

TBytes Pattern(std::size_t size, unsigned seed)
{
    TBytes bytes(size);
    unsigned x = seed * 2654435761u + 1;
    for (auto &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

TBytes Patched(TBytes bytes)
{
    if (bytes.size() < 4)
        bytes.resize(4);
    bytes[0] = bytes[1] = bytes[2] = 0xFF;
    bytes[3] = 0xFD;
    return bytes;
}

std::string TextOf(const std::string &path)
{
    const TBytes bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::string Repeat(const std::string &s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

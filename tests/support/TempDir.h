#pragma once
// A temporary folder for one test, removed afterwards, and the settings/config home pointed
// into it so that no test reads or writes the user's real settings.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

class CTempDir {
public:
    CTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tvex-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            m_Path = name.data();
    }
    ~CTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

    // Points XDG_CONFIG_HOME (settings and DEFAULT.TCF) at this folder.
    void UseAsConfigHome() const { setenv("XDG_CONFIG_HOME", (m_Path + "/config").c_str(), 1); }

private:
    std::string m_Path;
};

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

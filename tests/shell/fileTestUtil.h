// A private temporary directory per test, and small file helpers.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The directory is created on construction and removed with its contents on destruction. If it
// cannot be created, path stays empty and nothing is removed.
struct TestDir {
    std::string path;
    TestDir()
    {
        const char* root = getenv("QM_TEST_TMP");
        // An empty variable counts as unset.
        std::string base = root && *root ? root : "/tmp";
        mkdir(base.c_str(), 0777);
        std::string tmpl = base + "/qmfiles-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        // mkdtemp writes the final name over the X characters, so it needs a writable, terminated
        // buffer.
        buf.push_back(0);
        if (mkdtemp(buf.data()))
            path = buf.data();
    }
    ~TestDir()
    {
        if (!path.empty())
            removeTree(path);
    }
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
    void mkdirs(const std::string& rel) const
    {
        std::string cur = path;
        size_t i = 0;
        // Creates one level per round: for "a/b" first a, then a/b. A level that exists already
        // makes mkdir fail, which is ignored.
        while (i <= rel.size()) {
            size_t j = rel.find('/', i);
            if (j == std::string::npos)
                j = rel.size();
            cur += '/';
            cur.append(rel, i, j - i);
            mkdir(cur.c_str(), 0777);
            i = j + 1;
        }
    }
    void write(const std::string& rel, const std::string& data) const
    {
        size_t slash = rel.rfind('/');
        if (slash != std::string::npos)
            mkdirs(rel.substr(0, slash));
        // Binary mode and an explicit size keep line ends and NUL bytes as given.
        FILE* f = fopen((path + "/" + rel).c_str(), "wb");
        if (f) {
            fwrite(data.data(), 1, data.size(), f);
            fclose(f);
        }
    }
    std::string read(const std::string& rel) const { return readFile(path + "/" + rel); }
    static std::string readFile(const std::string& p)
    {
        std::string out;
        FILE* f = fopen(p.c_str(), "rb");
        // A missing file gives the same empty string as an empty one.
        if (!f)
            return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
        return out;
    }
    static void removeTree(const std::string& p);
};

// Data-file lookups: member names in a large archive, loose names that differ
// in letter case from the file on disk.
#include <benchmark/benchmark.h>

#include "shell/BaseFile.h"

#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes v with its lowest byte first, so 0x1234 becomes 34 12 00 00. It overwrites and never
// extends: s must already hold at least at + 4 bytes.
void put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(v >> (8 * i));
}

// Called by nftw for each entry. A non-zero result, such as a failed remove, ends the walk.
int removeOne(const char* p, const struct stat*, int, struct FTW*)
{
    return ::remove(p);
}

struct Fixture {
    std::string dir;
    // The base paths the program had before, given back on the way out.
    std::string oldBase1 = getBasePath(), oldBase2 = getBasePath2();
    // Builds an archive of 16-byte members laid out as a 44-byte header, the data, a table of
    // record offsets and the records themselves. With 10 members the data takes 160 bytes and the
    // table 40, so the table starts at 204 and the records at 244.
    Fixture(int members)
    {
        char tmpl[] = "/tmp/qmbench-files-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        mkdir((dir + "/d").c_str(), 0777);
        std::string out(44, '\0');
        memcpy(&out[0], "BAFF v0.2\x1a", 10);
        std::string data, block, table;
        for (int i = 0; i < members; i++) {
            std::string name = "\\d\\member" + std::to_string(i) + ".dat";
            std::string rec(8, '\0'), w(4, '\0');
            // Taken before the record is appended, so it is the offset where this record will
            // start: 0 for the first, 23 for the second (8 bytes, a name of 14 and its zero byte).
            // The data offset below works the same way.
            put32(w, 0, (uint32_t)block.size());
            table += w;
            put32(rec, 0, (uint32_t)data.size());
            put32(rec, 4, 16);
            block += rec + name + '\0';
            data += std::string(16, 'x');
        }
        put32(out, 20, (uint32_t)members);
        put32(out, 28, 44 + (uint32_t)data.size());
        put32(out, 32, 44 + (uint32_t)(data.size() + table.size()));
        put32(out, 36, (uint32_t)block.size());
        put32(out, 40, 44);
        out += data + table + block;
        FILE* f = fopen((dir + "/a.barc").c_str(), "wb");
        fwrite(out.data(), 1, out.size(), f);
        fclose(f);
        f = fopen((dir + "/d/Loose.DAT").c_str(), "wb");
        fwrite("0123456789abcdef", 1, 16, f);
        fclose(f);
        clearPackArchives();
        setBasePath1(dir.c_str());
        setBasePath2(dir.c_str());
        registerPackArchive(1, (dir + "/a.barc").c_str());
    }
    ~Fixture()
    {
        clearPackArchives();
        setBasePath1(oldBase1.c_str());
        setBasePath2(oldBase2.c_str());
        // FTW_DEPTH hands over the contents before their directory, which remove needs because it
        // can't delete a directory that isn't empty.
        nftw(dir.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    }
};

void BM_OpenLastMemberOf2000(benchmark::State& state)
{
    Fixture fx(2000);
    char buf[16];
    for (auto _ : state) {
        BaseFile bf;
        // The archive stores this name in small letters, so the lookup has to ignore case as well
        // as find the last of the 2000 records.
        bf.open("\\D\\MEMBER1999.DAT");
        benchmark::DoNotOptimize(bf.read(buf, sizeof buf));
    }
}
BENCHMARK(BM_OpenLastMemberOf2000);

void BM_LoadLooseFileOtherCase(benchmark::State& state)
{
    Fixture fx(10);
    for (auto _ : state) {
        long n = 0;
        // On disk the file is d/Loose.DAT, so both the letter case and the separator differ. The
        // buffer belongs to the caller, who frees it with delete[] on every pass.
        uint8_t* b = loadWholeFile("d\\loose.dat", true, &n, 1);
        benchmark::DoNotOptimize(b);
        delete[] b;
    }
}
BENCHMARK(BM_LoadLooseFileOtherCase);

}  // namespace

// Runs a fuzz target over the files of a seed folder, and over every prefix of
// each seed, so the corpus stays a regression test without libFuzzer. A folder
// that is missing, unreadable or holds no file fails the run: a replay of
// nothing must not pass.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Replays every seed of `folder`; false when the folder cannot be read or holds none.
bool replayFolder(const char* folder, std::size_t& runs) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "fuzz replay: seed folder %s is missing\n", folder);
        return false;
    }
    std::size_t seeds = 0;
    std::filesystem::recursive_directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", it->path().c_str());
            return false;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        for (std::size_t n = 0; n <= bytes.size(); ++n) {
            std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            LLVMFuzzerTestOneInput(prefix.data(), prefix.size());
            ++runs;
        }
    }
    if (ec) {
        std::fprintf(stderr, "fuzz replay: cannot list %s: %s\n", folder, ec.message().c_str());
        return false;
    }
    if (seeds == 0) {
        std::fprintf(stderr, "fuzz replay: seed folder %s holds no seed\n", folder);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER...\n", argv[0]);
        return 1;
    }
    std::size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        if (!replayFolder(argv[i], runs))
            return 1;
    }
    std::printf("%zu inputs replayed\n", runs);
    return 0;
}

// Entry point of zor76.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zor76 %s\n", ZOR_VERSION);
        return 0;
    }
    std::fprintf(stderr, "usage: zor76 [--help] [--version]\n");
    return 2;
}

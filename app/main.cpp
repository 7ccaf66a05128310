// Lumenvale: the program's entry point.
#include <cstdio>

#include <curl/curl.h>
#include <libxml/parser.h>

#include "engine/common_helpers.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    // Library set-up that must happen once, before any thread starts.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();

    std::printf("%s\n%s\n", lumen::GetProductTitle().c_str(), lumen::GetDataFolder().c_str());
    return 0;
}

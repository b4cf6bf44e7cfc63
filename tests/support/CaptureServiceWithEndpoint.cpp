// The capture service as shipped, but sending its summaries to the AI
// endpoint given as its only argument (for example http://127.0.0.1:PORT),
// so that tests can answer them with a server of their own.

#include "VantorelCaptureService/CaptureServiceProcess.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: CaptureServiceWithEndpoint <endpoint base>\n", stderr);
        return 2;
    }
    vantorel::CaptureServiceConfiguration configuration;
    configuration.aiEndpointBase = argv[1];
    return vantorel::runCaptureService(argv, configuration);
}

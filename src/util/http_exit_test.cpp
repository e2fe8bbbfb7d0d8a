// The program's end while a thread still hashes or downloads: the TLS
// library's state must outlive every thread, however the exit races them.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "util/http.hpp"

namespace borvane {
namespace {

// In a child: a thread sets up and uses digests without end while the main
// thread ends the process the way the program does.
[[noreturn]] void hash_while_exiting() {
    prepare_network_libraries();
    std::atomic<bool> started{false};
    std::thread([&started] {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        const std::string data(4096, 'x');
        while (true) {
            // Fetched anew each time: every pass goes through the library's
            // shared tables and locks.
            EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
            EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
            EVP_MD_free(md);
            started = true;
        }
    }).detach();
    while (!started) std::this_thread::yield();
    std::exit(0);
}

TEST(NetworkLibraries, AThreadStillHashingWhenTheProgramEndsNeverCrashesIt) {
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) hash_while_exiting();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": status " << status;
    }
}

}  // namespace
}  // namespace borvane

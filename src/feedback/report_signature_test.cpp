// The request signature of an object upload.
#include <gtest/gtest.h>

#include <string>

#include "feedback/put_report_object.hpp"

namespace borvane {
namespace {

TEST(OssSignature, StringToSignHasFiveLinesAndNoFinalLineFeed) {
    EXPECT_EQ(oss_string_to_sign("text/plain; charset=utf-8", "Tue, 15 Dec 2026 03:41:32 GMT", "b",
                                 "studio/reports/2026-12-15/report_20261215_034132_8a5b/terminal.log"),
              "PUT\n"
              "\n"
              "text/plain; charset=utf-8\n"
              "Tue, 15 Dec 2026 03:41:32 GMT\n"
              "/b/studio/reports/2026-12-15/report_20261215_034132_8a5b/terminal.log");
}

TEST(OssSignature, IsBase64OfHmacSha1) {
    // RFC 2202 test cases 1, 2, 3, 6 and 7, with the digests in Base64.
    struct Case {
        std::string key;
        std::string data;
        const char* base64_digest;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "thcxhlUFcmTii8C2+zeMjvFGvgA="},
        {"Jefe", "what do ya want for nothing?", "7/zfauXrL6LSdBbV8YTfnCWafHk="},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "El1zQrmsEc2Ro5r0iqF7T2PxddM="},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "qkrl4VJy0A6VcFY3zoo7Ve1AIRI="},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6OmdD0UjfXhta7qnllx4CLv/GpE="},
    };
    for (const auto& c : cases) EXPECT_EQ(oss_signature(c.key, c.data), c.base64_digest) << c.data;

    // The text the upload signs, checked against OpenSSL's own tool:
    // printf 'PUT\n\nimage/png\nd\n/b/k' | openssl dgst -sha1 -hmac secret -binary | base64
    EXPECT_EQ(oss_signature("secret", oss_string_to_sign("image/png", "d", "b", "k")).value(),
              "zqmxExxI696gdIPDzQFeJ7JjLcQ=");
}

TEST(OssAddress, IsBucketDotEndpointWithTheKeyUnescaped) {
    EXPECT_EQ(public_object_url("b", "oss.example.com", "studio/reports/2026-12-15/report_1/diagnosis.json"),
              "https://b.oss.example.com/studio/reports/2026-12-15/report_1/diagnosis.json");
}

}  // namespace
}  // namespace borvane

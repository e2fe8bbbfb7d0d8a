#include "env/scan_serial_ports.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "env/env_commands.hpp"
#include "tests/support/fixture_tree.hpp"

namespace borvane {
namespace {

using namespace testing;

// A fixture /dev: device nodes stand in as plain files.
struct DevTree {
    TempDir tmp;
    std::string dev = canonical(tmp.path()) + "/dev";
    std::string by_id = dev + "/serial/by-id";
    DeviceRoots roots{dev, by_id};

    DevTree() { make_dirs(dev); }
    void node(const std::string& name) { write_file(dev + "/" + name); }
};

TEST(SerialScan, ListsEachDeviceOnceInByteOrder) {
    DevTree t;
    for (const char* n : {"ttyUSB0", "ttyACM2", "ttyACM10", "ttyACM0", "ttyS0", "ttyAMA0", "tty", "ttyACM", "video0"}) {
        t.node(n);
    }
    make_link("../../ttyACM0", t.by_id + "/usb-Feetech_Leader_A-if00");
    make_link("../../ttyACM0", t.by_id + "/usb-Feetech_Leader_A_alias-if00");  // one device, two links
    make_link(t.dev + "/ttyACM2", t.by_id + "/usb-Feetech_Leader_B-if00");
    make_link("../../ttyS0", t.by_id + "/usb-Board_Console-if00");  // a link makes another node count
    make_link("../../gone", t.by_id + "/usb-Unplugged-if00");

    const std::vector<std::string> expected{
        t.dev + "/ttyACM",
        t.dev + "/ttyACM0",
        t.dev + "/ttyACM10",
        t.dev + "/ttyACM2",
        t.dev + "/ttyS0",
        t.dev + "/ttyUSB0",
        t.by_id + "/usb-Unplugged-if00",
    };
    EXPECT_EQ(scan_serial_ports(t.roots), expected);
}

// The name an adapter keeps across replugs: the by-id link that resolves to
// the device. A device without a link, and a link to nothing, have none.
TEST(SerialScan, EachDeviceCarriesTheLinkThatNamesIt) {
    DevTree t;
    for (const char* n : {"ttyACM0", "ttyACM1", "ttyUSB0"}) t.node(n);
    make_link("../../ttyACM1", t.by_id + "/usb-Leader_B-if00");
    make_link("../../ttyACM1", t.by_id + "/usb-Leader_A_alias-if00");  // two links: the first by name
    make_link("../../ttyACM0", t.by_id + "/usb-Leader_C-if00");
    make_link("../../gone", t.by_id + "/usb-Unplugged-if00");

    std::vector<std::pair<std::string, std::optional<std::string>>> got;
    for (const auto& d : scan_serial_devices(t.roots)) got.emplace_back(d.port, d.id);
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected{
        {t.dev + "/ttyACM0", "usb-Leader_C-if00"},
        {t.dev + "/ttyACM1", "usb-Leader_A_alias-if00"},
        {t.dev + "/ttyUSB0", std::nullopt},
        {t.by_id + "/usb-Unplugged-if00", std::nullopt},
    };
    EXPECT_EQ(got, expected);
    // The plain scan is the same list without the names.
    EXPECT_EQ(scan_serial_ports(t.roots),
              (std::vector<std::string>{t.dev + "/ttyACM0", t.dev + "/ttyACM1", t.dev + "/ttyUSB0",
                                        t.by_id + "/usb-Unplugged-if00"}));
}

// A device plugged in again is a new node, even under the same path: its plug
// changes, while a device left alone keeps its own. A link to nothing has none.
TEST(SerialScan, EachPluggingInOfADeviceHasAPlugOfItsOwn) {
    DevTree t;
    for (const char* n : {"ttyACM0", "ttyACM1"}) t.node(n);
    make_link("../../gone", t.by_id + "/usb-Unplugged-if00");
    const auto plugs = [&] {
        std::vector<std::optional<std::string>> out;
        for (const auto& d : scan_serial_devices(t.roots)) out.push_back(d.plug);
        return out;
    };
    const auto before = plugs();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_TRUE(before[0] && before[1]);
    EXPECT_NE(*before[0], *before[1]);
    EXPECT_EQ(before[2], std::nullopt);
    EXPECT_EQ(plugs(), before);  // nothing replugged: the same plugs

    // ttyACM0 unplugged and plugged in again. The old node is kept elsewhere,
    // so the file system cannot hand its inode to the new one.
    ASSERT_EQ(::rename((t.dev + "/ttyACM0").c_str(), (t.dev + "/unplugged").c_str()), 0);
    t.node("ttyACM0");
    const auto after = plugs();
    ASSERT_TRUE(after[0]);
    EXPECT_NE(*after[0], *before[0]);
    EXPECT_EQ(after[1], before[1]);
}

TEST(SerialScan, EmptyOrMissingFoldersGiveNothing) {
    DevTree t;
    t.node("ttyS0");
    EXPECT_TRUE(scan_serial_ports(t.roots).empty());
    EXPECT_TRUE(scan_serial_ports({t.dev + "/none", t.dev + "/none/by-id"}).empty());
}

TEST(SerialScan, TheCommandsAnswerArrays) {
    const Reply reply = cmd_scan_serial_ports();
    ASSERT_TRUE(reply.ok);
    EXPECT_TRUE(reply.value.is_array());
    const Reply devices = cmd_scan_serial_devices();
    ASSERT_TRUE(devices.ok);
    ASSERT_TRUE(devices.value.is_array());
    ASSERT_EQ(devices.value.size(), reply.value.size());
    for (std::size_t i = 0; i < devices.value.size(); ++i) {
        const Json& d = devices.value[i];
        std::vector<std::string> keys;  // in a fixed order
        for (const auto& [key, value] : d.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"port", "id", "plug"}));
        EXPECT_EQ(d["port"], reply.value[i]);
        EXPECT_TRUE(d["id"].is_null() || d["id"].is_string());
        EXPECT_TRUE(d["plug"].is_null() || d["plug"].is_string());
    }
}

}  // namespace
}  // namespace borvane
